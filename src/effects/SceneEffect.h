// "Scene": one of the loaded scenes seen through one of its cameras, animated at the
// effect's local time, in the effect's render target.
#pragma once

#include "effects/Effect.h"
#include "effects/EffectLoadContext.h"
#include "script/ScriptArgument.h"

class Scene;

class SceneEffect final : public Effect {
public:
    // Argument 0: the scene's name (exact, letter case included); 1: the camera index.
    // Throws "Scene \"name\" not found" when the library has no scene of that name.
    SceneEffect(const ScriptArgumentList& arguments, const EffectLoadContext& context);
    void draw(const RenderContext& context, std::int32_t localTime) override;
    // Drops the scene's recorded blocks; the next drawing records them again.
    void releaseResources() override;
    // Poses the scene and steps its particle systems.
    void advance(const RenderContext& context, std::int32_t localTime) override;
    // The scene without particles, as loaded.
    void rewind() override;

    Scene* scene = nullptr;
    std::int32_t camera = 0;
};
