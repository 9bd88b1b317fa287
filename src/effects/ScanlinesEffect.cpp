// The Scanlines effect.
#include "effects/ScanlinesEffect.h"

#include "effects/EffectRegistry.h"
#include "gpu/TargetTable.h"
#include "render/RenderContext.h"

void ScanlinesEffect::draw(const RenderContext& context, std::int32_t localTime)
{
    context.targets.select(target, 0, false, false);
}

namespace {
const EffectFactoryOf<ScanlinesEffect> scanlinesFactory;
}

MOONQUARRY_REGISTER_EFFECT(Scanlines, scanlinesFactory)
