// The test effect kind.
#include "ProbeEffect.h"

// Gives tests an effect kind that records what is done to it. Probes created through the registry
// append their draws, releases and deletions to one shared log, made on the first call here, so
// the order of events across several effects can be checked.
ProbeLog& probeLog()
{
    static ProbeLog log;
    return log;
}

ProbeEffect::ProbeEffect(const ScriptArgumentList& arguments, const EffectLoadContext& context)
    : label(arguments.empty() ? "" : arguments[0].text())
    , loadedFrom(context.files)
    , arguments(arguments)
{
    // The registry overwrites these afterwards; make that visible.
    startTime = -12345;
    endTime = -12345;
    target = -12345;
}

ProbeEffect::~ProbeEffect()
{
    probeLog().entries.push_back("deleted " + label);
}

void ProbeEffect::draw(const RenderContext& context, std::int32_t localTime)
{
    drawnWith = &context;
    drawnAt.push_back(localTime);
    probeLog().entries.push_back("draw " + label + " " + std::to_string(localTime));
}

void ProbeEffect::setParameters(std::int32_t a, std::int32_t b)
{
    parameters.emplace_back(a, b);
}

void ProbeEffect::releaseResources()
{
    ++releases;
    probeLog().entries.push_back("release " + label);
}

void registerProbeEffect()
{
    // Static, so the factory stays alive after this function returns.
    static const EffectFactoryOf<ProbeEffect> factory;
    EffectRegistry::instance().registerFactory("Probe", factory);
}
