// The Scene effect.
#include "effects/SceneEffect.h"

#include "render/SceneRenderer.h"
#include "scene/SceneLibrary.h"

// Finds its scene once, at construction, and forwards drawing, advancing, releasing and rewinding
// to it. The pointer is not owned here; a constructed effect starts with a non-null one, so the
// methods use it unchecked.
SceneEffect::SceneEffect(const ScriptArgumentList& arguments, const EffectLoadContext& context)
    : camera(arguments.size() > 1 ? arguments[1].integer() : 0)
{
    const std::string name = arguments.empty() ? std::string() : arguments[0].textUpToZero();
    scene = context.scenes ? context.scenes->find(name.c_str()) : nullptr;
    // A context without a scene library ends in this same exception.
    if (!scene)
        throw "Scene \"" + name + "\" not found";
}

void SceneEffect::draw(const RenderContext& context, std::int32_t localTime)
{
    drawScene(*scene, target, camera, localTime, context);
}

void SceneEffect::releaseResources()
{
    scene->releaseStateBlocks();
}

void SceneEffect::advance(const RenderContext& context, std::int32_t localTime)
{
    advanceScene(*scene, localTime, context);
}

void SceneEffect::rewind()
{
    releaseResources();
    scene->rewind();
}
