// The Frame effect.
#include "effects/FrameEffect.h"

#include "app/Overlay.h"
#include "effects/EffectRegistry.h"
#include "effects/ScreenEffect.h"

FrameEffect::FrameEffect(const ScriptArgumentList& arguments)
    : colour(arguments.empty() ? 0u : static_cast<std::uint32_t>(arguments[0].integer()))
{
}

void FrameEffect::draw(std::int32_t localTime) { drawFrame(selectTargetViewport(target), colour); }

namespace {
const EffectFactoryOf<FrameEffect> frameFactory;
}

MOONQUARRY_REGISTER_EFFECT(Frame, frameFactory)
