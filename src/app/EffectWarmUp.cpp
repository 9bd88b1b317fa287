// Effect drawing while the demo loads, to build the driver's programs ahead of time.
#include "app/EffectWarmUp.h"

#include "effects/ScriptCommands.h"
#include "gpu/TargetTable.h"

namespace {

// The states the main loop sets at the start of every frame, so that the pipelines
// built here are the ones the frames use.
void beginFrame(const RenderContext& context)
{
    context.targets.beginFrame();
    context.device.BeginScene();
    context.device.SetRenderState(D3DRS_DITHERENABLE, TRUE);
    for (DWORD stage = 0; stage < 3; ++stage)
        context.profile.setStageFiltering(context.device, stage, true);
}

void clearOffscreenTargets(const RenderContext& context)
{
    for (std::size_t index = 1; index < context.targets.size(); ++index) {
        const RenderTarget& target = context.targets.target(index);
        if (!target.surface)
            continue;
        context.device.SetRenderTarget(target.surface.get(), target.depthSurface.get());
        // A clear covers the viewport only.
        const D3DVIEWPORT8 whole { 0, 0, target.width, target.height, 0.0f, 1.0f };
        context.device.SetViewport(&whole);
        const DWORD depth = target.depthSurface ? D3DCLEAR_ZBUFFER : 0;
        context.device.Clear(0, nullptr, D3DCLEAR_TARGET | depth, 0, 1.0f, 0);
    }
}

}

void warmUpEffects(const RenderContext& context, const ScriptEventList& events)
{
    for (std::size_t index = 0; index < events.size(); ++index) {
        const auto* start = dynamic_cast<const StartEffectEvent*>(&events[index]);
        Effect* effect = start ? start->effect() : nullptr;
        if (!effect || start->time >= effect->endTime)
            continue;
        beginFrame(context);
        effect->draw(context, wrappingSub(start->time, effect->startTime));
        context.device.EndScene();
    }
    context.device.BeginScene();
    clearOffscreenTargets(context);
    context.device.EndScene();
    // Clears the back buffer and makes the screen the render target again.
    context.targets.beginFrame();
}
