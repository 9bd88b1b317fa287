// The projector passes of a scene drawing: the shadow maps before the camera's
// picture, and the projected light on top of it.
#pragma once

#include "gfx/d3dx8.h"

#include <cstdint>

class Camera;
class Scene;
struct RenderContext;

// Aims every projector, reserves the shadow maps of those that cast shadows and draws
// them. A projector whose map cannot be had, or not be bound this time, is drawn
// without shadows.
void renderShadowMaps(Scene& scene, const RenderContext& context);
// Adds every projector's light to the picture the camera's passes drew; the camera's
// draw lists must still be in the render scratch.
void renderProjectedLight(Scene& scene, const Camera& camera, const RenderContext& context);

// The blend mode a projector's light is drawn with: maximum (1) and subtraction (2)
// need blend operations, without which the light is added (0); so is a mode the
// renderer does not know.
int projectedLightBlendMode(std::uint32_t blendMode, const D3DCAPS8& caps);

// Projector clip space to the texture coordinates of an image or colour map `size`
// texels wide, read through three coordinates divided by the third, clip z: u and v
// (v downward) shifted by half a texel, from 0 to 1 across the view as clip z sees it
// (the frustum's, enlarged by z / (z - 1) in the projector's view depth z).
D3DXMATRIX projectedImageBias(float size);
// The same for a depth map of `depthBits` bits, read through four coordinates divided
// by the fourth: the third then holds the depth in the units of the map's format, less
// a bias of a thousandth of its range.
D3DXMATRIX projectedDepthBias(float size, int depthBits);
