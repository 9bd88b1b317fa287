// Target selection for the 2D effects.
#include "effects/ScreenEffect.h"

#include "gpu/TargetTable.h"

// Selects the target when the index is valid and turns the viewport's origin and size into edges:
// X 100 and Width 640 give right 740.
RECT selectTargetViewport(const RenderContext& context, std::int32_t target)
{
    D3DVIEWPORT8 viewport {};
    TargetTable& targets = context.targets;
    // The unsigned cast turns -1 into 4294967295, so one comparison rejects negative indices too.
    if (static_cast<std::uint32_t>(target) < targets.size()) {
        targets.select(target, 0, false, false);
        viewport = targets.target(static_cast<std::size_t>(target)).viewport;
    } else {
        context.device.GetViewport(&viewport);
    }
    return RECT { static_cast<LONG>(viewport.X), static_cast<LONG>(viewport.Y),
        static_cast<LONG>(viewport.X + viewport.Width), static_cast<LONG>(viewport.Y + viewport.Height) };
}
