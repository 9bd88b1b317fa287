// The scene's recorded blocks and its lights.
#include "render/SceneStates.h"

#include "render/Materials.h"
#include "render/RenderContext.h"
#include "scene/Scene.h"

// Prepares the device state a scene is drawn with. recordSceneStateBlocks captures fixed settings
// in blocks for drawScene to apply, then clears the dirty flag, so a later change to the scene's
// fog, ambient colour or lights-off range needs another recording. enableLights instead sends the
// lights directly, and the lights-off block reverses its enables.
void recordSceneStateBlocks(Scene& scene, const RenderContext& context)
{
    IDirect3DDevice8& device = context.device;
    scene.sceneStateBlock.begin(device);
    device.SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    if (std::int32_t(scene.fogStartPercent) >= 100) {
        device.SetRenderState(D3DRS_FOGENABLE, FALSE);
    } else {
        device.SetRenderState(D3DRS_FOGCOLOR, scene.fogColour);
        // The first camera's far plane ends the fog, whichever camera draws.
        context.profile.setFog(
            device, D3DFOG_LINEAR, float(scene.fogStartPercent), scene.cameras.front()->far, 0.0f);
    }
    device.SetRenderState(D3DRS_AMBIENT, scene.ambientColour);
    device.SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
    scene.sceneStateBlock.end();

    // Direct3D records one block at a time, so the previous one has to be ended first.
    scene.lightsOffStateBlock.begin(device);
    device.SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    for (DWORD i = 0; i < scene.lights.size(); ++i)
        device.LightEnable(i, FALSE);
    scene.lightsOffStateBlock.end();

    for (Material& material : scene.materials)
        recordMaterialStateBlock(material, context);
    scene.stateBlocksDirty = false;
}

void enableLights(Scene& scene, IDirect3DDevice8& device)
{
    // Without lights the loop below touches no index, so light 0 is switched off explicitly.
    if (scene.lights.empty())
        device.LightEnable(0, FALSE);
    device.SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    for (DWORD i = 0; i < scene.lights.size(); ++i) {
        scene.lights[i]->apply(device, i);
        device.LightEnable(i, TRUE);
    }
}
