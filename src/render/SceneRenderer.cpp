// The scene renderer's drawing sequence.
#include "render/SceneRenderer.h"

#include "gpu/StateBlockRecorders.h"
#include "gpu/TargetTable.h"
#include "gpu/TextureTable.h"
#include "render/DrawLists.h"
#include "render/ProjectorPasses.h"
#include "render/RenderContext.h"
#include "render/RenderScratch.h"
#include "render/ScenePose.h"
#include "render/SceneStates.h"
#include "scene/Scene.h"
#include "scene/SceneObjects.h"

namespace {

// Draws a scene as a fixed sequence in which each step feeds the next. drawScene poses the scene,
// aims the chosen camera, draws the shadow maps, then the opaque and blended objects, and finally
// adds the projected light. The steps communicate through the camera's matrices and the scratch,
// which holds the billboard basis and the draw lists, so reordering them would make later steps
// read data of another drawing. advanceScene shares the posing but steps the particle systems
// itself.
D3DXVECTOR3 positionOf(const SceneObject& object)
{
    return D3DXVECTOR3(object.world._41, object.world._42, object.world._43);
}

// The fallback is camera 0 itself, so the scene must have at least one camera.
Camera& chooseCamera(Scene& scene, std::int32_t index)
{
    const bool inRange = index >= 0 && std::size_t(index) < scene.cameras.size();
    return *scene.cameras[inRange ? std::size_t(index) : 0];
}

// Width over height of the viewport of the target selected last.
float currentAspect(const TargetTable& targets)
{
    const D3DVIEWPORT8& viewport = targets.target(targets.current()).viewport;
    // Converted before dividing: 800 by 600 gives 1.333, where integer division would give 1.
    return float(viewport.Width) / float(viewport.Height);
}

void drawCameraPasses(Scene& scene, const Camera& camera, const RenderContext& context)
{
    RenderScratch& scratch = context.scratch;
    const DrawGroups groups { scene.materials.size(), std::size_t(context.textures.nextId()) };
    buildDrawList(
        scratch.opaque, scene.opaqueObjects, camera.view, camera.projection, renderFlagSeen, groups, scratch);
    // DOT3 materials take their light vector from the first light, or the camera.
    const D3DXVECTOR3 lightPosition
        = scene.lights.empty() ? positionOf(camera) : positionOf(*scene.lights.front());
    // Near objects go first so that the depth test can reject what they hide.
    drawCameraPass(scratch.opaque, DrawOrder::frontToBack, lightPosition, camera.view, context);
    if (scene.blendedObjects.empty())
        return;
    scenePassStateBlocks().apply(context, 0);
    buildDrawList(scratch.blended, scene.blendedObjects, camera.view, camera.projection, renderFlagSeen,
        groups, scratch);
    // Blending mixes with what is already in the target, so farther objects must be there first.
    drawCameraPass(scratch.blended, DrawOrder::backToFront, lightPosition, camera.view, context);
}

} // namespace

void advanceScene(Scene& scene, std::int32_t time, const RenderContext& context)
{
    poseScene(scene, time, context.scratch);
    // Runs even when poseScene returned early, so two calls at one time step the systems twice.
    for (ParticleSystem* system : scene.particleSystems)
        system->simulate(context.random);
}

void drawScene(Scene& scene, std::int32_t target, std::int32_t cameraIndex, std::int32_t time,
    const RenderContext& context)
{
    IDirect3DDevice8& device = context.device;
    poseScene(scene, time, context.scratch);
    Camera& camera = chooseCamera(scene, cameraIndex);
    // Must precede the target selection below, because currentAspect reads whichever target is
    // current at this point.
    aim(camera.world, *camera.target, camera.roll, camera.fov, currentAspect(context.targets), camera.far,
        camera.view, camera.projection);
    context.scratch.basis = billboardBasis(camera.view);
    // The blocks must be recorded before the first apply; recording clears the flag, so later
    // drawings reuse them.
    if (scene.stateBlocksDirty)
        recordSceneStateBlocks(scene, context);
    scene.sceneStateBlock.apply();

    renderShadowMaps(scene, context);

    context.targets.select(target, scene.backgroundColour, true, false);
    // Set only now because the shadow maps before it are drawn from the projectors, not from this
    // camera.
    device.SetTransform(D3DTS_PROJECTION, &camera.projection);
    device.SetTransform(D3DTS_VIEW, &camera.view);
    enableLights(scene, device);
    drawCameraPasses(scene, camera, context);
    // Light enables persist on the device, so they are undone before the projected light is drawn.
    scene.lightsOffStateBlock.apply();
    scenePassStateBlocks().apply(context, 1);

    renderProjectedLight(scene, camera, context);
    scenePassStateBlocks().apply(context, 2);
}
