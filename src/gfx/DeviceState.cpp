// Initial device state and state-block capture.
#include "gfx/DeviceState.h"

#include <cstring>

namespace {

// Supplies the starting values of a device and moves values between a state block and a device
// state. A StateBlockRecord holds just the entries recorded into it: capture refreshes those from
// the device, and applyTo writes them back, so states the block does not list stay as they are.
// Float states travel as raw DWORD bits, and the two isFloat functions tell which ones those are.
// A transform missing from the map counts as identity.
DWORD floatBits(float value)
{
    // Copies the bit pattern, where a cast would convert the number: 1.0f becomes 0x3F800000, not
    // 1.
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

D3DMATRIX identityMatrix()
{
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// Looks up without inserting, so a read leaves the map as it was.
D3DMATRIX DeviceState::transform(D3DTRANSFORMSTATETYPE state) const
{
    const auto found = transforms.find(state);
    return found == transforms.end() ? identityMatrix() : found->second;
}

// White light along positive z. The fields not named stay zero, and so does the alpha of the
// diffuse colour.
D3DLIGHT8 defaultLight()
{
    D3DLIGHT8 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
    light.Direction = {0.0f, 0.0f, 1.0f};
    return light;
}

// Must list each state that the defaults below set through floatBits; otherwise a reader would
// take 1.0f for the integer 1065353216.
bool isFloatRenderState(D3DRENDERSTATETYPE state)
{
    switch (state) {
    case D3DRS_FOGSTART:
    case D3DRS_FOGEND:
    case D3DRS_FOGDENSITY:
    case D3DRS_POINTSIZE:
    case D3DRS_POINTSIZE_MIN:
    case D3DRS_POINTSIZE_MAX:
    case D3DRS_POINTSCALE_A:
    case D3DRS_POINTSCALE_B:
    case D3DRS_POINTSCALE_C:
    case D3DRS_PATCHSEGMENTS:
    case D3DRS_TWEENFACTOR:
        return true;
    default:
        return false;
    }
}

// The defaults below do not name these states: the zero bits left by fill already mean 0.0f.
bool isFloatTextureStageState(D3DTEXTURESTAGESTATETYPE type)
{
    switch (type) {
    case D3DTSS_BUMPENVMAT00:
    case D3DTSS_BUMPENVMAT01:
    case D3DTSS_BUMPENVMAT10:
    case D3DTSS_BUMPENVMAT11:
    case D3DTSS_BUMPENVLSCALE:
    case D3DTSS_BUMPENVLOFFSET:
    case D3DTSS_MIPMAPLODBIAS:
        return true;
    default:
        return false;
    }
}

void setDefaultDeviceState(DeviceState& state, bool autoDepthStencil, bool softwareVertexProcessing)
{
    auto& rs = state.renderStates;
    // Clears everything first, so a state not named below starts at 0, which leaves alpha blending
    // and fog off.
    rs.fill(0);
    // Depth testing starts on only if the device comes with its own depth buffer; otherwise there
    // may be nothing to test against.
    rs[D3DRS_ZENABLE] = autoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_ZWRITEENABLE] = TRUE;
    rs[D3DRS_LASTPIXEL] = TRUE;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_FOGTABLEMODE] = D3DFOG_NONE;
    rs[D3DRS_FOGSTART] = floatBits(0.0f);
    rs[D3DRS_FOGEND] = floatBits(1.0f);
    rs[D3DRS_FOGDENSITY] = floatBits(1.0f);
    rs[D3DRS_STENCILFAIL] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILZFAIL] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = 0xFFFFFFFF;
    rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_CLIPPING] = TRUE;
    rs[D3DRS_LIGHTING] = TRUE;
    rs[D3DRS_FOGVERTEXMODE] = D3DFOG_NONE;
    rs[D3DRS_COLORVERTEX] = TRUE;
    rs[D3DRS_LOCALVIEWER] = TRUE;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
    rs[D3DRS_VERTEXBLEND] = D3DVBF_DISABLE;
    rs[D3DRS_SOFTWAREVERTEXPROCESSING] = softwareVertexProcessing ? TRUE : FALSE;
    rs[D3DRS_POINTSIZE] = floatBits(1.0f);
    rs[D3DRS_POINTSIZE_MIN] = floatBits(0.0f);
    rs[D3DRS_POINTSCALE_A] = floatBits(1.0f);
    rs[D3DRS_POINTSCALE_B] = floatBits(0.0f);
    rs[D3DRS_POINTSCALE_C] = floatBits(0.0f);
    rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
    rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
    rs[D3DRS_PATCHSEGMENTS] = floatBits(1.0f);
    rs[D3DRS_POINTSIZE_MAX] = floatBits(64.0f);
    // One bit for each of red, green, blue and alpha, so all four are written.
    rs[D3DRS_COLORWRITEENABLE] = 0xF;
    rs[D3DRS_TWEENFACTOR] = floatBits(0.0f);
    rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    rs[D3DRS_POSITIONORDER] = 3; // cubic
    rs[D3DRS_NORMALORDER] = 1;   // linear

    for (DWORD stage = 0; stage < D3DMAXTEXTURESTAGES; ++stage) {
        auto& ts = state.stageStates[stage];
        ts.fill(0);
        // Only stage 0 starts active. It multiplies the texture by the current colour, which in
        // the first stage is the diffuse colour. The disabled operation in stage 1 ends the chain,
        // so later stages have no effect until it is set.
        ts[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        ts[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        ts[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        ts[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        ts[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        ts[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        // Each stage reads the coordinate set of its own number: stage 2 uses set 2.
        ts[D3DTSS_TEXCOORDINDEX] = stage;
        ts[D3DTSS_ADDRESSU] = D3DTADDRESS_WRAP;
        ts[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
        ts[D3DTSS_ADDRESSW] = D3DTADDRESS_WRAP;
        ts[D3DTSS_MAGFILTER] = D3DTEXF_POINT;
        ts[D3DTSS_MINFILTER] = D3DTEXF_POINT;
        ts[D3DTSS_MIPFILTER] = D3DTEXF_NONE;
        ts[D3DTSS_MAXANISOTROPY] = 1;
        ts[D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_DISABLE;
        ts[D3DTSS_COLORARG0] = D3DTA_CURRENT;
        ts[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
        ts[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    }

    // Emptying the map is enough to reset the matrices, because transform answers identity for a
    // missing entry.
    state.transforms.clear();
    state.viewport = {};
    state.material = {};
    state.lights.clear();
    // Empties each slot, so that no texture from before the reset stays bound.
    for (auto& texture : state.textures) texture.reset();
    state.vertexShader = 0;
    state.stream0 = {};
    state.indices = {};
}

// Writes plain values only and leaves textures, stream and indices to applyTo, so a caller can
// apply a block without touching resources. Recorded state and stage numbers serve directly as
// indices and must lie within the arrays.
void StateBlockRecord::applyStatesTo(DeviceState& state) const
{
    for (const auto& [type, value] : renderStates)
        state.renderStates[type] = value;
    for (const auto& [key, value] : stageStates)
        state.stageStates[key.first][key.second] = value;
    for (const auto& [type, matrix] : transforms)
        state.transforms[type] = matrix;
    if (viewport)
        state.viewport = *viewport;
    if (material)
        state.material = *material;
    for (const auto& [index, light] : lights)
        state.lights[index].light = light;
    // Enabling a light that was never set creates it with the default values, while an existing
    // light keeps its values and changes only the flag. Any nonzero value counts as on.
    for (const auto& [index, enabled] : lightEnables) {
        auto found = state.lights.find(index);
        if (found == state.lights.end())
            found = state.lights.emplace(index, LightSlot { defaultLight(), false }).first;
        found->second.enabled = enabled != FALSE;
    }
    if (vertexShader)
        state.vertexShader = *vertexShader;
}

void StateBlockRecord::applyTo(DeviceState& state) const
{
    applyStatesTo(state);
    for (const auto& [stage, texture] : textures)
        state.textures[stage] = texture;
    if (stream0)
        state.stream0 = *stream0;
    if (indices)
        state.indices = *indices;
}

// Changes values but adds no keys: a state set on the device after recording, but not listed in
// the block, is not picked up.
void StateBlockRecord::capture(const DeviceState& state)
{
    for (auto& [type, value] : renderStates) value = state.renderStates[type];
    for (auto& [key, value] : stageStates) value = state.stageStates[key.first][key.second];
    // Goes through transform, so a matrix the device never received is captured as identity.
    for (auto& [type, matrix] : transforms) matrix = state.transform(type);
    for (auto& [stage, texture] : textures) texture = state.textures[stage];
    if (viewport) viewport = state.viewport;
    if (material) material = state.material;
    for (auto& [index, light] : lights) {
        const auto found = state.lights.find(index);
        // A light the device does not have keeps its recorded value, whereas its enable flag below
        // is captured as off.
        if (found != state.lights.end()) light = found->second.light;
    }
    for (auto& [index, enabled] : lightEnables) {
        const auto found = state.lights.find(index);
        enabled = found != state.lights.end() && found->second.enabled;
    }
    if (vertexShader) vertexShader = state.vertexShader;
    if (stream0) stream0 = state.stream0;
    if (indices) indices = state.indices;
}
