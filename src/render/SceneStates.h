// The scene-wide device state: the block with the scene's alpha function, fog,
// ambient colour and normal normalisation, the block that switches its lights off,
// and handing its lights to the device.
#pragma once

#include "gfx/d3d8.h"

class Scene;
struct RenderContext;

// Records the scene's two blocks and every material's block (when the scene is first
// drawn, and after its blocks were released).
void recordSceneStateBlocks(Scene& scene, const RenderContext& context);
// Every light of the scene to the device under its index, enabled, with specular on.
void enableLights(Scene& scene, IDirect3DDevice8& device);
