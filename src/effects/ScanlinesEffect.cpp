// The Scanlines effect.
#include "effects/ScanlinesEffect.h"

#include "gpu/TargetTable.h"
#include "render/RenderContext.h"

// Makes the same select call as selectTargetViewport, but needs no viewport back.
void ScanlinesEffect::draw(const RenderContext& context, std::int32_t localTime)
{
    context.targets.select(target, 0, false, false);
}
