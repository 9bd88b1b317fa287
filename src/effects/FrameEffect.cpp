// The Frame effect.
#include "effects/FrameEffect.h"

#include "effects/ScreenEffect.h"
#include "gpu/Overlay.h"

// Selects the effect's target and hands its viewport with the colour to drawFrame; without
// arguments the colour is 0.
FrameEffect::FrameEffect(const ScriptArgumentList& arguments)
    : colour(arguments.empty() ? 0u : static_cast<std::uint32_t>(arguments[0].integer()))
{
}

void FrameEffect::draw(const RenderContext& context, std::int32_t localTime)
{
    drawFrame(context, selectTargetViewport(context, target), colour);
}
