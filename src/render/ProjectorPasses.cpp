// Projector passes. Scenes are drawn without projected light until the shadow-map
// pool and these passes are built; a scene's projectors are aimed here already.
#include "render/ProjectorPasses.h"

#include "render/RenderContext.h"
#include "render/ScenePose.h"
#include "scene/Scene.h"

void renderShadowMaps(Scene& scene, const RenderContext& context)
{
    for (Projector* projector : scene.projectors)
        aim(projector->world, *projector->target, projector->roll, projector->coneAngle, 1.0f, 1000000.0f,
            projector->view, projector->projection);
}

void renderProjectedLight(Scene& scene, const Camera& camera, const RenderContext& context) { }
