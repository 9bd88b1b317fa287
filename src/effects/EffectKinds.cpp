// The seven effect kinds.
#include "effects/EffectKinds.h"

#include "effects/DeformTargetEffect.h"
#include "effects/EffectRegistry.h"
#include "effects/FadeEffect.h"
#include "effects/FrameEffect.h"
#include "effects/ImageEffect.h"
#include "effects/ScanlinesEffect.h"
#include "effects/SceneEffect.h"
#include "effects/ScrollEffect.h"

namespace {
// Ties each effect name a script can use to the factory of its class. The factories and the table
// that refers to them have static storage, so the factory pointers the registry takes through
// effectKinds outlast the start of the program.
const EffectFactoryOf<SceneEffect> sceneFactory;
const EffectFactoryOf<DeformTargetEffect> deformTargetFactory;
const EffectFactoryOf<FadeEffect> fadeFactory;
const EffectFactoryOf<FrameEffect> frameFactory;
const EffectFactoryOf<ImageEffect> imageFactory;
const EffectFactoryOf<ScanlinesEffect> scanlinesFactory;
const EffectFactoryOf<ScrollEffect> scrollFactory;

// Names must be unique: registerFactory would let a later row replace an earlier one.
const EffectKind kinds[] = {
    { "Scene", sceneFactory },
    { "DeformTarget", deformTargetFactory },
    { "Fade", fadeFactory },
    { "Frame", frameFactory },
    { "Image", imageFactory },
    { "Scanlines", scanlinesFactory },
    { "Scroll", scrollFactory },
};
}

std::span<const EffectKind> effectKinds()
{
    return kinds;
}
