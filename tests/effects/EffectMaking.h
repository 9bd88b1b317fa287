// Effects made by name through the registry for a test, which owns them: they are taken
// out of the registry's live set at once.
#pragma once

#include "effects/EffectRegistry.h"

#include <memory>
#include <string>

inline std::unique_ptr<Effect> makeEffect(const std::string& name, std::int32_t start, std::int32_t end,
    std::int32_t target, ScriptArgumentList arguments, const EffectLoadContext& context = {})
{
    auto effect = EffectRegistry::instance().createEffect(name, start, end, target, arguments, context);
    if (effect)
        EffectRegistry::instance().forget(effect.get());
    return effect;
}
