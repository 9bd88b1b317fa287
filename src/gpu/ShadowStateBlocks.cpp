// The projector passes' state blocks.
#include "gpu/ShadowStateBlocks.h"

namespace {
// Records eleven device state blocks, numbered 0 to 10, for the projector passes and keeps them in
// one shared object. A block is picked by its number, which follows the recording order, so
// inserting or moving one shifts those after it. Each holds just the states set between its begin
// and end; the rest stay as earlier blocks left them, so the order of application matters. A light
// pass takes one blend block from 4 to 7 and then projection block 8 or 9, and block 10 turns
// blending and stages 1 and 2 off again. record has to run before the blocks are applied.
D3DMATERIAL8 blackMaterial()
{
    return D3DMATERIAL8 {};
}

// Just the diffuse part is set, so ambient light adds nothing and the surface shows the light
// falling on it unscaled.
D3DMATERIAL8 whiteMaterial()
{
    D3DMATERIAL8 material {};
    material.Diffuse = { 1.0f, 1.0f, 1.0f, 0.0f };
    return material;
}

// Shared by blocks 3 and 10 so that both leave stage 0 alike. On stage 0 the current colour is the
// diffuse colour, so the texture is multiplied by the lighting.
void stageZeroDefaults(IDirect3DDevice8* device)
{
    device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
}

void projectedStageOne(IDirect3DDevice8* device)
{
    // Outside 0 to 1 the edge texels are repeated; wrapping would tile the projected picture
    // across the scene.
    device->SetTextureStageState(1, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetTextureStageState(1, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
    // The coordinates are the vertex's camera-space position, so the stage's texture matrix has to
    // lead from camera space to the projector's picture.
    device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
    // Three coordinates are computed and the first two divided by the third: (2, 1, 4) samples at
    // (0.5, 0.25).
    device->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED);
    device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
}

void lightBlend(IDirect3DDevice8* device, DWORD operation, DWORD source, DWORD destination)
{
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_BLENDOP, operation);
    device->SetRenderState(D3DRS_SRCBLEND, source);
    device->SetRenderState(D3DRS_DESTBLEND, destination);
    // The light is laid over surfaces already in the depth buffer, so depth is tested but not
    // written.
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
}
}

void ShadowStateBlocks::record(const DeviceContext& context)
{
    IDirect3DDevice8* device = &context.device;
    const D3DMATERIAL8 black = blackMaterial();
    const D3DMATERIAL8 white = whiteMaterial();

    // Direct3D stores the calls up to endBlock and does not carry them out, so recording leaves
    // the current state alone.
    beginBlock(*device); // 0
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    device->SetRenderState(D3DRS_DITHERENABLE, FALSE);
    // With lighting on, an all-zero material reflects and emits nothing, so what is drawn comes
    // out black.
    device->SetMaterial(&black);
    endBlock();

    beginBlock(*device); // 1
    device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    device->SetRenderState(D3DRS_DITHERENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    endBlock();

    beginBlock(*device); // 2
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    // No colour channel is written, so drawing under this block fills just the depth buffer. Block
    // 3 is the one that opens the channels again.
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    device->SetRenderState(D3DRS_DITHERENABLE, FALSE);
    device->SetMaterial(&black);
    endBlock();

    beginBlock(*device); // 3
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    device->SetRenderState(D3DRS_DITHERENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device->SetMaterial(&white);
    device->LightEnable(0, FALSE);
    stageZeroDefaults(device);
    endBlock();

    beginBlock(*device); // 4: add the light
    // The source is multiplied by itself before the sum: a light of 0.5 over 0.2 gives 0.25 + 0.2
    // = 0.45.
    lightBlend(device, D3DBLENDOP_ADD, D3DBLEND_SRCCOLOR, D3DBLEND_ONE);
    endBlock();
    beginBlock(*device); // 5: keep the maximum
    // The brighter value wins in each channel, so overlapping lights do not add up: 0.5 over 0.2
    // stays 0.5.
    lightBlend(device, D3DBLENDOP_MAX, D3DBLEND_ONE, D3DBLEND_ONE);
    endBlock();
    beginBlock(*device); // 6: subtract from the picture
    // REVSUBTRACT takes the source from the picture, 0.7 - 0.2 = 0.5; plain SUBTRACT would do the
    // opposite.
    lightBlend(device, D3DBLENDOP_REVSUBTRACT, D3DBLEND_ONE, D3DBLEND_ONE);
    endBlock();
    beginBlock(*device); // 7: multiply the picture
    // The source term is dropped and the picture scaled by the source colour: 0.5 under 0.4 gives
    // 0.2, and white leaves it unchanged.
    lightBlend(device, D3DBLENDOP_ADD, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR);
    // Without lighting the diffuse argument of stage 1 is the vertex colour, or white if there is
    // none. Blocks 8 and 9 leave this setting alone.
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    endBlock();

    beginBlock(*device); // 8
    device->SetMaterial(&white);
    projectedStageOne(device);
    // Needed after a depth-map projector, whose stage 2 would otherwise go on comparing against
    // the old map.
    device->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->SetTexture(2, nullptr);
    endBlock();

    beginBlock(*device); // 9
    device->SetMaterial(&white);
    projectedStageOne(device);
    device->SetTextureStageState(2, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetTextureStageState(2, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
    device->SetTextureStageState(2, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
    // Dividing by the fourth coordinate leaves three: (2, 1, 3, 4) becomes (0.5, 0.25, 0.75). The
    // third is the depth the device compares with the map.
    device->SetTextureStageState(2, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT4 | D3DTTFF_PROJECTED);
    device->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    // Where the hardware supports it, linear filtering of a depth map blends neighbouring
    // comparison results and softens the shadow's edge.
    device->SetTextureStageState(2, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(2, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(2, D3DTSS_MIPFILTER, D3DTEXF_NONE);
    endBlock();

    beginBlock(*device); // 10
    device->LightEnable(0, FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    // Otherwise a maximum or subtract operation would carry over to the next blended drawing. The
    // source and destination factors are not part of this block.
    device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetTexture(0, nullptr);
    stageZeroDefaults(device);
    // A shadow map left on a stage could be read while it is the render target of the next map
    // drawing, so stages 1 and 2 are both emptied.
    device->SetTexture(1, nullptr);
    device->SetTextureStageState(1, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
    device->SetTextureStageState(1, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
    // Each stage gets its own number back as coordinate set, the Direct3D default, in place of the
    // camera-space position.
    device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
    device->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->SetTexture(2, nullptr);
    device->SetTextureStageState(2, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
    device->SetTextureStageState(2, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
    device->SetTextureStageState(2, D3DTSS_TEXCOORDINDEX, 2);
    device->SetTextureStageState(2, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    device->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    // Block 9 set its own filters on stage 2, so the profile sets that stage's filtering again.
    context.profile.setStageFiltering(*device, 2, true);
    endBlock();
}

namespace {
ShadowStateBlocks shadow;
}

// Every call returns the same object, so the blocks recorded through it are those ShadowMapPool
// applies.
ShadowStateBlocks& shadowStateBlocks()
{
    return shadow;
}
