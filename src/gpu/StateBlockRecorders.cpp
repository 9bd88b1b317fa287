// The recorded state groups of overlays, skinning, scene passes, fades and distortion.
#include "gpu/StateBlockRecorders.h"

#include <cstring>

// Copies the bit pattern instead of converting the value, because SetRenderState takes a DWORD and
// reads float states as raw bits: 1.0f becomes 0x3F800000, not 1.
DWORD floatState(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// Between beginBlock() and endBlock() the device stores the state calls instead of carrying them
// out; apply() plays them back later. The order of the pairs fixes the block numbers, so inserting
// a pair renumbers those after it.
void ScreenQuadStateBlocks::record(const DeviceContext& context)
{
    IDirect3DDevice8* device = &context.device;
    beginBlock(*device);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    endBlock();
    beginBlock(*device);
    // Sets fixed values, not those found before block 0, so a caller that had one of these states
    // off must switch it off again.
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    endBlock();
}

void VertexBlendStateBlocks::record(const DeviceContext& context)
{
    IDirect3DDevice8* device = &context.device;
    // Decided when the device was created: all vertices in software, or only blended ones.
    DWORD softwareRigid = context.profile.vertexBufferUsageRigid != 0 ? TRUE : FALSE;
    // With a rigid usage of 0 and a non-zero blended usage, blocks 0 and 1 run in hardware and
    // blocks 2 to 4 in software.
    DWORD softwareBlended = context.profile.vertexBufferUsageBlended != 0 ? TRUE : FALSE;
    // The row number is the block number. The last weight of a vertex is implied, so n bones need
    // n - 1 stored weights: row 3 uses D3DVBF_2WEIGHTS. One bone needs no blending, which makes
    // row 1 equal to row 0.
    const struct {
        DWORD software;
        DWORD blend;
    } blocks[] = {
        { softwareRigid, D3DVBF_DISABLE },
        { softwareRigid, D3DVBF_DISABLE },
        { softwareBlended, D3DVBF_1WEIGHTS },
        { softwareBlended, D3DVBF_2WEIGHTS },
        { softwareBlended, D3DVBF_3WEIGHTS },
    };
    for (const auto& block : blocks) {
        beginBlock(*device);
        device->SetRenderState(D3DRS_SOFTWAREVERTEXPROCESSING, block.software);
        device->SetRenderState(D3DRS_VERTEXBLEND, block.blend);
        endBlock();
    }
}

void ScenePassStateBlocks::record(const DeviceContext& context)
{
    IDirect3DDevice8* device = &context.device;
    // Z writes go off so that a blended surface does not hide what is drawn behind it later. The z
    // test and the blend factors are not part of the block and stay as they were.
    beginBlock(*device);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    endBlock();

    beginBlock(*device);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_AMBIENT, 0);
    // Once applied, the null index buffer and textures make the device let go of the ones bound
    // last.
    device->SetIndices(nullptr, 0);
    device->SetTexture(0, nullptr);
    device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    // In stage 0 D3DTA_CURRENT means the diffuse colour, so the modulate multiplies the texture by
    // the lit vertex colour, while alpha comes from the texture alone.
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    // Each stage gets the texture coordinate set of its own number. A disabled stage 1 ends the
    // cascade, so the result of stage 0 is what reaches the frame buffer.
    for (DWORD stage = 1; stage <= 2; ++stage) {
        device->SetTexture(stage, nullptr);
        device->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
        device->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        device->SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(stage, D3DTSS_COLORARG2, D3DTA_CURRENT);
        device->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        device->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    endBlock();

    // Vertex blending left on by a skinned mesh would otherwise carry over to the next drawing.
    beginBlock(*device);
    device->SetRenderState(D3DRS_SOFTWAREVERTEXPROCESSING, FALSE);
    device->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_DISABLE);
    device->SetRenderState(D3DRS_NORMALIZENORMALS, FALSE);
    endBlock();
}

void DeformTargetStateBlocks::record(const DeviceContext& context)
{
    IDirect3DDevice8* device = &context.device;
    beginBlock(*device);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Direct3D 8 takes a vertex format code here. XYZRHW marks positions that are already in
    // screen coordinates, so the device does not transform them.
    device->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_TEX1);
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
    device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
    device->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_NONE);
    endBlock();

    // The vertex format is not put back, so whatever draws next must set its own.
    beginBlock(*device);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    // Runs inside the open block, so the stage states the profile sets on this device are recorded
    // with the rest.
    context.profile.setStageFiltering(*device, 0, true);
    endBlock();
}

void FadeStateBlocks::record(const DeviceContext& context)
{
    IDirect3DDevice8* device = &context.device;
    beginBlock(*device);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // The result is colour * alpha + picture * (1 - alpha): a vertex alpha of 128 gives about half
    // of each, 255 covers the picture and 0 leaves it unchanged.
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetRenderState(D3DRS_DITHERENABLE, FALSE);
    device->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->SetTexture(0, nullptr);
    endBlock();

    // Blending is switched off but its factors stay at source alpha and inverse source alpha, so
    // later blended drawing must set the factors it needs.
    beginBlock(*device);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_DITHERENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    endBlock();
}

namespace {
// Built by static initialisers, so they join the registry at program start.
ScreenQuadStateBlocks screenQuad;
VertexBlendStateBlocks vertexBlend;
ScenePassStateBlocks scenePass;
}

ScreenQuadStateBlocks& screenQuadStateBlocks()
{
    return screenQuad;
}
VertexBlendStateBlocks& vertexBlendStateBlocks()
{
    return vertexBlend;
}
ScenePassStateBlocks& scenePassStateBlocks()
{
    return scenePass;
}

// The local static is built by the first call and joins the registry then, behind the recorders
// that already exist, so releaseAll() reaches it after them.
DeformTargetStateBlocks& deformTargetStateBlocks()
{
    static DeformTargetStateBlocks recorder;
    return recorder;
}

FadeStateBlocks& fadeStateBlocks()
{
    static FadeStateBlocks recorder;
    return recorder;
}
