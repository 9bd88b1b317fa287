// The effect registry.
#include "effects/EffectRegistry.h"

#include "effects/EffectKinds.h"

// Finds factories by name and tracks the effects built through them. The constructor fills the
// name map from the kinds table; createEffect builds an effect, sets its times and target and
// records its raw pointer, which releaseAll later follows. The caller owns the effect, so forget
// must come before deletion or releaseAll would follow a dangling pointer.
EffectRegistry& EffectRegistry::instance()
{
    static EffectRegistry registry;
    return registry;
}

EffectRegistry::EffectRegistry()
{
    for (const EffectKind& kind : effectKinds())
        registerFactory(kind.name, kind.factory);
}

void EffectRegistry::registerFactory(const std::string& name, const EffectFactory& factory)
{
    factories_[name] = &factory;
}

std::unique_ptr<Effect> EffectRegistry::createEffect(const std::string& name, std::int32_t startTime,
    std::int32_t endTime, std::int32_t target, const ScriptArgumentList& arguments,
    const EffectLoadContext& context)
{
    auto found = factories_.find(name);
    if (found == factories_.end())
        return nullptr;
    std::unique_ptr<Effect> effect = found->second->create(arguments, context);
    if (!effect)
        return nullptr;
    // Set after construction, so an effect's constructor still sees 0 in all three.
    effect->startTime = startTime;
    effect->endTime = endTime;
    effect->target = target;
    live_.insert(effect.get());
    return effect;
}

void EffectRegistry::releaseAll()
{
    for (Effect* effect : live_)
        effect->releaseResources();
}

void EffectRegistry::forget(Effect* effect)
{
    live_.erase(effect);
}
