// Texture-stage setups of the shading techniques.
#include "gpu/MaterialStageStateBlocks.h"

#include "gpu/StateBlockRecorders.h"

// Records the texture-stage states of techniques 0 to 6, one state block each, for the camera or
// the light pass. Every block starts from a common stage 0 setup, and the switch then overrides
// parts of it, so the later calls in a block win. The switch works on the reduced technique while
// the block keeps its own index, so callers can apply block i without asking the caps. This matrix
// serves the techniques that look up a sphere map: with Direct3D's row vectors, u = 0.5x + 0.5 and
// v = 0.5 - 0.5y, so a normal with x 0 and y 1 lands at (0.5, 0).
D3DMATRIX sphereMapMatrix()
{
    D3DMATRIX matrix {};
    matrix.m[0][0] = 0.5f;
    matrix.m[1][1] = -0.5f;
    matrix.m[2][2] = 1.0f;
    matrix.m[3][0] = 0.5f;
    matrix.m[3][1] = 0.5f;
    matrix.m[3][3] = 1.0f;
    return matrix;
}

namespace {
// Adds the stage's texture to the colour so far. Alpha selects argument 2, which is not set here
// and is CURRENT by Direct3D's default, so the previous stage's alpha passes through while that
// default stands.
void sphereMappedAddStage(IDirect3DDevice8* device, DWORD stage)
{
    device->SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(stage, D3DTSS_COLORARG2, D3DTA_CURRENT);
    device->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_ADD);
    device->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    device->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
    // The generated normal has three components; COUNT2 hands only the transformed u and v to the
    // sampler.
    device->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    D3DMATRIX sphere = sphereMapMatrix();
    // Each stage has its own texture matrix, numbered consecutively from D3DTS_TEXTURE0, so stage
    // 2 uses D3DTS_TEXTURE2.
    device->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + stage), &sphere);
}

void bumpEnvironmentStage(IDirect3DDevice8* device)
{
    device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP);
    device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    device->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    // An identity matrix: the bump map's du and dv shift the coordinates without scaling or
    // rotation.
    device->SetTextureStageState(1, D3DTSS_BUMPENVMAT00, floatState(1.0f));
    device->SetTextureStageState(1, D3DTSS_BUMPENVMAT01, floatState(0.0f));
    device->SetTextureStageState(1, D3DTSS_BUMPENVMAT10, floatState(0.0f));
    device->SetTextureStageState(1, D3DTSS_BUMPENVMAT11, floatState(1.0f));
}
}

void MaterialStageStateBlocks::record(const DeviceContext& context)
{
    IDirect3DDevice8* device = &context.device;
    bool camera = pass_ == MaterialPass::camera;
    // CURRENT at stage 0 means the diffuse colour. The camera pass therefore multiplies texture by
    // lighting, while the light pass keeps the lighting alone; both still take alpha from the
    // texture.
    DWORD stageZeroOperation = camera ? D3DTOP_MODULATE : D3DTOP_SELECTARG2;
    // In the camera pass technique 1 shows the texture colour without lighting; in the light pass
    // it equals technique 0.
    DWORD techniqueOneOperation = camera ? D3DTOP_SELECTARG1 : D3DTOP_SELECTARG2;
    const TechniqueCaps& caps = context.profile.techniques;
    for (int i = 0; i <= 6; ++i) {
        // One block per turn, for reduced techniques too: skipping one would shift the index of
        // all later blocks.
        beginBlock(*device);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
        device->SetTextureStageState(0, D3DTSS_COLOROP, stageZeroOperation);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
        device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
        if (camera) {
            // The light pass leaves stages 1 and 2 to the projector passes.
            for (DWORD stage = 1; stage <= 2; ++stage) {
                device->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
                device->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
            }
        }
        // Cases 3 to 6 act only in the camera pass, so the light recorder's blocks for them equal
        // that of technique 0.
        switch (caps.reduce(i)) {
        case 1:
            device->SetTextureStageState(0, D3DTSS_COLOROP, techniqueOneOperation);
            break;
        case 2: {
            // Replaces the mesh's own coordinates with ones made from the normal, so the base
            // texture itself becomes the sphere map, in both passes.
            device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
            device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
            D3DMATRIX sphere = sphereMapMatrix();
            device->SetTransform(D3DTS_TEXTURE0, &sphere);
            break;
        }
        case 3:
            if (camera)
                sphereMappedAddStage(device, 1);
            break;
        case 4:
            if (camera) {
                // Stage 0 takes the dot product of the texture and the texture factor. Stage 1
                // multiplies its texture by the diffuse colour and adds that result, which reaches
                // it as CURRENT through COLORARG0. The stage 1 operations here replace the DISABLE
                // written above.
                device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
                device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
                device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DOTPRODUCT3);
                device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
                device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
                device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
                device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
                device->SetTextureStageState(1, D3DTSS_COLORARG0, D3DTA_CURRENT);
                device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MULTIPLYADD);
                device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
                device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
                device->SetTextureStageState(1, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
            }
            break;
        case 5:
            if (camera)
                bumpEnvironmentStage(device);
            break;
        case 6:
            if (camera) {
                // The order of stages matters: BUMPENVMAP in stage 1 shifts the coordinates of the
                // texture in the next stage, here the sphere map in stage 2.
                bumpEnvironmentStage(device);
                sphereMappedAddStage(device, 2);
            }
            break;
        default:
            break;
        }
        endBlock();
    }
}

MaterialStageStateBlocks& materialStageStateBlocks(MaterialPass pass)
{
    if (pass == MaterialPass::camera) {
        // A function-local static is built when control first reaches it, so a pass that is never
        // asked for gets no recorder.
        static MaterialStageStateBlocks camera(MaterialPass::camera);
        return camera;
    }
    static MaterialStageStateBlocks light(MaterialPass::light);
    return light;
}
