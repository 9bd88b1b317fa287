// A scene material as device state: its recorded block of colours and blend factors,
// the shading technique the device and the named textures allow, binding its
// textures for a pass, and the light vector of DOT3 bump mapping.
#pragma once

#include "gfx/d3dx8.h"
#include "gpu/MaterialStageStateBlocks.h"

struct Material;
struct RenderContext;
class TextureTable;
class VisualObject;

// The technique after the texture reduction: what the textures found allow of
// `technique` (0 to 6) with n of the three names found.
int textureReducedTechnique(int technique, int texturesFound);

// Records the material's block and decides its technique; looks its textures up.
void recordMaterialStateBlock(Material& material, const RenderContext& context);
// Makes the material current for the camera pass (its block, its textures by
// technique) or the light pass (its first texture on stage 0 only).
void applyMaterial(Material& material, MaterialPass pass, const RenderContext& context);
// For a DOT3 material, the texture factor holding the direction from the light to
// the object in the view's screen plane.
void setDot3Factor(IDirect3DDevice8& device, const VisualObject& object, const D3DXVECTOR3& lightPosition,
    const D3DXMATRIX& view);
