// A test effect kind that records what is done to it.
#pragma once

#include "effects/EffectRegistry.h"

#include <string>
#include <vector>

struct ProbeLog {
    std::vector<std::string> entries;
};

ProbeLog& probeLog();

class ProbeEffect : public Effect {
public:
    ProbeEffect(const ScriptArgumentList& arguments, const EffectLoadContext& context);
    ~ProbeEffect() override;
    void draw(const RenderContext& context, std::int32_t localTime) override;
    void setParameters(std::int32_t a, std::int32_t b) override;
    void releaseResources() override;

    std::string label;
    std::vector<std::int32_t> drawnAt;
    const RenderContext* drawnWith = nullptr;
    // The file table of the load context it was created with.
    const FileTable* loadedFrom = nullptr;
    int releases = 0;
    std::vector<std::pair<std::int32_t, std::int32_t>> parameters;
    ScriptArgumentList arguments;
};

// Registers "Probe" (once) and returns nothing; call it from tests that need it.
void registerProbeEffect();
