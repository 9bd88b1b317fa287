// Direct3D state of the OpenGL device: defaults, setters and getters, and state blocks.
// While a block is being recorded the setters write only into the block.
#include "gfx/gl/DeviceGl.h"

#include <cstring>

namespace gl {
namespace {

D3DMATRIX identity()
{
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

DWORD floatBits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

template <class T>
void replaceReference(T*& slot, T* value)
{
    if (value)
        value->AddRef();
    if (slot)
        slot->Release();
    slot = value;
}

} // namespace

void DeviceGl::setDefaultState()
{
    std::memset(renderStates_, 0, sizeof renderStates_);
    DWORD* rs = renderStates_;
    rs[D3DRS_ZENABLE] = parameters_.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_LINEPATTERN] = 0;
    rs[D3DRS_ZWRITEENABLE] = TRUE;
    rs[D3DRS_ALPHATESTENABLE] = FALSE;
    rs[D3DRS_LASTPIXEL] = TRUE;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAREF] = 0;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_FOGCOLOR] = 0;
    rs[D3DRS_FOGTABLEMODE] = D3DFOG_NONE;
    rs[D3DRS_FOGSTART] = floatBits(0.0f);
    rs[D3DRS_FOGEND] = floatBits(1.0f);
    rs[D3DRS_FOGDENSITY] = floatBits(1.0f);
    rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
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
    rs[D3DRS_POINTSIZE] = floatBits(1.0f);
    rs[D3DRS_POINTSCALE_A] = floatBits(1.0f);
    rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
    rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
    rs[D3DRS_POINTSIZE_MAX] = floatBits(64.0f);
    rs[D3DRS_COLORWRITEENABLE] = 0xF;
    rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    rs[D3DRS_SOFTWAREVERTEXPROCESSING] = (behaviour_ & D3DCREATE_SOFTWARE_VERTEXPROCESSING) ? TRUE : FALSE;

    for (DWORD s = 0; s < D3DMAXTEXTURESTAGES; ++s) {
        DWORD* ts = stageStates_[s];
        std::memset(ts, 0, sizeof stageStates_[s]);
        ts[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        ts[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        ts[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        ts[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        ts[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        ts[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        ts[D3DTSS_TEXCOORDINDEX] = s;
        ts[D3DTSS_ADDRESSU] = ts[D3DTSS_ADDRESSV] = ts[D3DTSS_ADDRESSW] = D3DTADDRESS_WRAP;
        ts[D3DTSS_MAGFILTER] = D3DTEXF_POINT;
        ts[D3DTSS_MINFILTER] = D3DTEXF_POINT;
        ts[D3DTSS_MIPFILTER] = D3DTEXF_NONE;
        ts[D3DTSS_MAXANISOTROPY] = 1;
        ts[D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_DISABLE;
        ts[D3DTSS_COLORARG0] = ts[D3DTSS_ALPHAARG0] = ts[D3DTSS_RESULTARG] = D3DTA_CURRENT;
        textureMatrix_[s] = identity();
    }
    view_ = projection_ = identity();
    for (auto& world : world_)
        world = identity();
    material_ = D3DMATERIAL8{};
    fvf_ = 0;
    dirty_ = kDirtyAll;
}

// ---------------------------------------------------------------------------------------
// Transforms, viewport, material, lights

HRESULT DeviceGl::SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix)
{
    if (!pMatrix)
        return D3DERR_INVALIDCALL;
    DWORD state = State;
    bool valid = state == D3DTS_VIEW || state == D3DTS_PROJECTION ||
                 (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7) || (state >= 256 && state <= 511);
    if (!valid)
        return D3DERR_INVALIDCALL;
    if (recording_) {
        recording_->transforms[state] = *pMatrix;
        return D3D_OK;
    }
    if (state == D3DTS_VIEW) {
        view_ = *pMatrix;
        dirty_ |= kDirtyTransforms | kDirtyLights;
    } else if (state == D3DTS_PROJECTION) {
        projection_ = *pMatrix;
        dirty_ |= kDirtyTransforms | kDirtyFragmentKey;
    } else if (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7) {
        textureMatrix_[state - D3DTS_TEXTURE0] = *pMatrix;
        dirty_ |= kDirtyTextureMatrices;
    } else if (state < 256 + kMaxBlendMatrices) {
        world_[state - 256] = *pMatrix;
        dirty_ |= kDirtyTransforms;
    }
    // World matrices past the fourth are accepted and never used by the fixed function.
    return D3D_OK;
}

HRESULT DeviceGl::GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix)
{
    if (!pMatrix)
        return D3DERR_INVALIDCALL;
    DWORD state = State;
    if (state == D3DTS_VIEW)
        *pMatrix = view_;
    else if (state == D3DTS_PROJECTION)
        *pMatrix = projection_;
    else if (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7)
        *pMatrix = textureMatrix_[state - D3DTS_TEXTURE0];
    else if (state >= 256 && state < 256 + kMaxBlendMatrices)
        *pMatrix = world_[state - 256];
    else if (state >= 256 && state <= 511)
        *pMatrix = identity();
    else
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT DeviceGl::SetViewport(const D3DVIEWPORT8* pViewport)
{
    if (!pViewport)
        return D3DERR_INVALIDCALL;
    if (pViewport->Width == 0 || pViewport->Height == 0 || pViewport->X + pViewport->Width > renderTarget_->width() ||
        pViewport->Y + pViewport->Height > renderTarget_->height())
        return D3DERR_INVALIDCALL;
    if (recording_) {
        recording_->hasViewport = true;
        recording_->viewport = *pViewport;
        return D3D_OK;
    }
    viewport_ = *pViewport;
    dirty_ |= kDirtyViewport;
    return D3D_OK;
}

HRESULT DeviceGl::GetViewport(D3DVIEWPORT8* pViewport)
{
    if (!pViewport)
        return D3DERR_INVALIDCALL;
    *pViewport = viewport_;
    return D3D_OK;
}

HRESULT DeviceGl::SetMaterial(const D3DMATERIAL8* pMaterial)
{
    if (!pMaterial)
        return D3DERR_INVALIDCALL;
    if (recording_) {
        recording_->hasMaterial = true;
        recording_->material = *pMaterial;
        return D3D_OK;
    }
    material_ = *pMaterial;
    dirty_ |= kDirtyMaterial;
    return D3D_OK;
}

HRESULT DeviceGl::GetMaterial(D3DMATERIAL8* pMaterial)
{
    if (!pMaterial)
        return D3DERR_INVALIDCALL;
    *pMaterial = material_;
    return D3D_OK;
}

HRESULT DeviceGl::SetLight(DWORD Index, const D3DLIGHT8* pLight)
{
    if (!pLight || pLight->Type < D3DLIGHT_POINT || pLight->Type > D3DLIGHT_DIRECTIONAL)
        return D3DERR_INVALIDCALL;
    if (pLight->Type != D3DLIGHT_DIRECTIONAL && pLight->Range < 0.0f)
        return D3DERR_INVALIDCALL;
    if (recording_) {
        recording_->lights[Index] = *pLight;
        return D3D_OK;
    }
    auto& slot = lights_[Index];
    if (slot.enabled && slot.light.Type != pLight->Type)
        dirty_ |= kDirtyVertexKey;
    slot.light = *pLight;
    dirty_ |= kDirtyLights;
    return D3D_OK;
}

HRESULT DeviceGl::GetLight(DWORD Index, D3DLIGHT8* pLight)
{
    auto found = lights_.find(Index);
    if (!pLight || found == lights_.end())
        return D3DERR_INVALIDCALL;
    *pLight = found->second.light;
    return D3D_OK;
}

HRESULT DeviceGl::LightEnable(DWORD Index, BOOL Enable)
{
    if (recording_) {
        recording_->lightEnables[Index] = Enable;
        return D3D_OK;
    }
    auto found = lights_.find(Index);
    if (found == lights_.end()) {
        // Enabling a light never set creates Direct3D's default light: white, directional, +z.
        LightSlot slot;
        slot.light.Type = D3DLIGHT_DIRECTIONAL;
        slot.light.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
        slot.light.Direction = {0.0f, 0.0f, 1.0f};
        found = lights_.emplace(Index, slot).first;
    }
    bool enable = Enable != FALSE;
    if (found->second.enabled != enable) {
        found->second.enabled = enable;
        dirty_ |= kDirtyVertexKey | kDirtyLights;
    }
    return D3D_OK;
}

HRESULT DeviceGl::GetLightEnable(DWORD Index, BOOL* pEnable)
{
    auto found = lights_.find(Index);
    if (!pEnable || found == lights_.end())
        return D3DERR_INVALIDCALL;
    *pEnable = found->second.enabled ? TRUE : FALSE;
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Render and texture-stage states

HRESULT DeviceGl::SetRenderState(D3DRENDERSTATETYPE State, DWORD Value)
{
    if (DWORD(State) >= D3DRS_MAX)
        return D3DERR_INVALIDCALL;
    if (recording_) {
        recording_->renderStates[State] = Value;
        return D3D_OK;
    }
    if (renderStates_[State] == Value)
        return D3D_OK;
    renderStates_[State] = Value;
    switch (State) {
    case D3DRS_ZENABLE:
    case D3DRS_ZWRITEENABLE:
    case D3DRS_ZFUNC:
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND:
    case D3DRS_ALPHABLENDENABLE:
    case D3DRS_BLENDOP:
    case D3DRS_CULLMODE:
    case D3DRS_COLORWRITEENABLE:
    case D3DRS_FILLMODE:
    case D3DRS_ZBIAS:
    case D3DRS_STENCILENABLE:
    case D3DRS_STENCILFAIL:
    case D3DRS_STENCILZFAIL:
    case D3DRS_STENCILPASS:
    case D3DRS_STENCILFUNC:
    case D3DRS_STENCILREF:
    case D3DRS_STENCILMASK:
    case D3DRS_STENCILWRITEMASK:
        dirty_ |= kDirtyRasterState;
        if (State == D3DRS_ZENABLE)
            dirty_ |= kDirtyViewport; // pre-transformed z flattens without a depth test
        break;
    case D3DRS_TEXTUREFACTOR:
    case D3DRS_ALPHAREF:
    case D3DRS_FOGCOLOR:
        dirty_ |= kDirtyFragmentUniforms;
        break;
    case D3DRS_FOGSTART:
    case D3DRS_FOGEND:
    case D3DRS_FOGDENSITY:
        dirty_ |= kDirtyFragmentUniforms | kDirtyMaterial;
        break;
    case D3DRS_AMBIENT:
        dirty_ |= kDirtyMaterial;
        break;
    case D3DRS_LIGHTING:
    case D3DRS_SPECULARENABLE:
    case D3DRS_LOCALVIEWER:
    case D3DRS_NORMALIZENORMALS:
    case D3DRS_COLORVERTEX:
    case D3DRS_DIFFUSEMATERIALSOURCE:
    case D3DRS_SPECULARMATERIALSOURCE:
    case D3DRS_AMBIENTMATERIALSOURCE:
    case D3DRS_EMISSIVEMATERIALSOURCE:
    case D3DRS_VERTEXBLEND:
    case D3DRS_FOGENABLE:
    case D3DRS_FOGVERTEXMODE:
    case D3DRS_FOGTABLEMODE:
    case D3DRS_RANGEFOGENABLE:
    case D3DRS_SHADEMODE:
    case D3DRS_ALPHATESTENABLE:
    case D3DRS_ALPHAFUNC:
        dirty_ |= kDirtyVertexKey | kDirtyFragmentKey;
        break;
    default:
        break; // accepted, no effect on the picture (dither, clipping, wrap, points...)
    }
    return D3D_OK;
}

HRESULT DeviceGl::GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue)
{
    if (!pValue || DWORD(State) >= D3DRS_MAX)
        return D3DERR_INVALIDCALL;
    *pValue = renderStates_[State];
    return D3D_OK;
}

HRESULT DeviceGl::SetTexture(DWORD Stage, IDirect3DBaseTexture8* pTexture)
{
    if (Stage >= D3DMAXTEXTURESTAGES)
        return D3DERR_INVALIDCALL;
    if (pTexture && !dynamic_cast<TextureGl*>(pTexture))
        return D3DERR_INVALIDCALL;
    if (recording_) {
        auto found = recording_->textures.find(Stage);
        if (found == recording_->textures.end())
            found = recording_->textures.emplace(Stage, nullptr).first;
        replaceReference(found->second, pTexture);
        return D3D_OK;
    }
    if (textures_[Stage] == pTexture)
        return D3D_OK;
    auto kind = [](IDirect3DBaseTexture8* t) {
        return t ? (static_cast<TextureGl*>(t)->format().depth ? 2 : 1) : 0;
    };
    if (kind(textures_[Stage]) != kind(pTexture))
        dirty_ |= kDirtyVertexKey | kDirtyFragmentKey | kDirtyFragmentUniforms;
    replaceReference(textures_[Stage], pTexture);
    dirty_ |= kDirtySamplers;
    return D3D_OK;
}

HRESULT DeviceGl::GetTexture(DWORD Stage, IDirect3DBaseTexture8** ppTexture)
{
    if (!ppTexture || Stage >= D3DMAXTEXTURESTAGES)
        return D3DERR_INVALIDCALL;
    *ppTexture = textures_[Stage];
    if (*ppTexture)
        (*ppTexture)->AddRef();
    return D3D_OK;
}

HRESULT DeviceGl::SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value)
{
    if (Stage >= D3DMAXTEXTURESTAGES || DWORD(Type) >= D3DTSS_MAX)
        return D3DERR_INVALIDCALL;
    if (recording_) {
        recording_->stageStates[{Stage, DWORD(Type)}] = Value;
        return D3D_OK;
    }
    if (stageStates_[Stage][Type] == Value)
        return D3D_OK;
    stageStates_[Stage][Type] = Value;
    switch (Type) {
    case D3DTSS_ADDRESSU:
    case D3DTSS_ADDRESSV:
    case D3DTSS_ADDRESSW:
    case D3DTSS_BORDERCOLOR:
    case D3DTSS_MAGFILTER:
    case D3DTSS_MINFILTER:
    case D3DTSS_MIPFILTER:
    case D3DTSS_MIPMAPLODBIAS:
    case D3DTSS_MAXMIPLEVEL:
    case D3DTSS_MAXANISOTROPY:
        dirty_ |= kDirtySamplers;
        break;
    case D3DTSS_BUMPENVMAT00:
    case D3DTSS_BUMPENVMAT01:
    case D3DTSS_BUMPENVMAT10:
    case D3DTSS_BUMPENVMAT11:
    case D3DTSS_BUMPENVLSCALE:
    case D3DTSS_BUMPENVLOFFSET:
        dirty_ |= kDirtyFragmentUniforms;
        break;
    default:
        dirty_ |= kDirtyVertexKey | kDirtyFragmentKey;
        break;
    }
    return D3D_OK;
}

HRESULT DeviceGl::GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue)
{
    if (!pValue || Stage >= D3DMAXTEXTURESTAGES || DWORD(Type) >= D3DTSS_MAX)
        return D3DERR_INVALIDCALL;
    *pValue = stageStates_[Stage][Type];
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Vertex input

HRESULT DeviceGl::SetVertexShader(DWORD Handle)
{
    // Only flexible vertex formats: the fixed-function pipeline draws everything.
    if (Handle & 1)
        return D3DERR_INVALIDCALL;
    if (recording_) {
        recording_->hasVertexShader = true;
        recording_->vertexShader = Handle;
        return D3D_OK;
    }
    fvf_ = Handle;
    return D3D_OK;
}

HRESULT DeviceGl::GetVertexShader(DWORD* pHandle)
{
    if (!pHandle)
        return D3DERR_INVALIDCALL;
    *pHandle = fvf_;
    return D3D_OK;
}

HRESULT DeviceGl::SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer8* pStreamData, UINT Stride)
{
    if (StreamNumber != 0 || (pStreamData && !dynamic_cast<VertexBufferGl*>(pStreamData)))
        return D3DERR_INVALIDCALL;
    if (recording_) {
        recording_->hasStream = true;
        replaceReference(recording_->stream, pStreamData);
        recording_->streamStride = Stride;
        return D3D_OK;
    }
    replaceReference(stream_, pStreamData);
    streamStride_ = Stride;
    return D3D_OK;
}

HRESULT DeviceGl::GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer8** ppStreamData, UINT* pStride)
{
    if (StreamNumber != 0 || !ppStreamData || !pStride)
        return D3DERR_INVALIDCALL;
    *ppStreamData = stream_;
    if (stream_)
        stream_->AddRef();
    *pStride = streamStride_;
    return D3D_OK;
}

HRESULT DeviceGl::SetIndices(IDirect3DIndexBuffer8* pIndexData, UINT BaseVertexIndex)
{
    if (pIndexData && !dynamic_cast<IndexBufferGl*>(pIndexData))
        return D3DERR_INVALIDCALL;
    if (recording_) {
        recording_->hasIndices = true;
        replaceReference(recording_->indices, pIndexData);
        recording_->baseVertex = BaseVertexIndex;
        return D3D_OK;
    }
    replaceReference(indices_, pIndexData);
    baseVertex_ = BaseVertexIndex;
    return D3D_OK;
}

HRESULT DeviceGl::GetIndices(IDirect3DIndexBuffer8** ppIndexData, UINT* pBaseVertexIndex)
{
    if (!ppIndexData || !pBaseVertexIndex)
        return D3DERR_INVALIDCALL;
    *ppIndexData = indices_;
    if (indices_)
        indices_->AddRef();
    *pBaseVertexIndex = baseVertex_;
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// State blocks

HRESULT DeviceGl::BeginStateBlock()
{
    if (recording_)
        return D3DERR_INVALIDCALL;
    recording_ = std::make_unique<StateBlock>();
    return D3D_OK;
}

HRESULT DeviceGl::EndStateBlock(DWORD* pToken)
{
    if (!pToken || !recording_)
        return D3DERR_INVALIDCALL;
    DWORD token = nextStateBlock_++;
    stateBlocks_.emplace(token, std::move(recording_));
    *pToken = token;
    return D3D_OK;
}

HRESULT DeviceGl::ApplyStateBlock(DWORD Token)
{
    auto found = stateBlocks_.find(Token);
    if (found == stateBlocks_.end() || recording_)
        return D3DERR_INVALIDCALL;
    const StateBlock& block = *found->second;
    // Replayed through the setters so that dirty tracking sees every change.
    for (const auto& [state, value] : block.renderStates)
        SetRenderState(D3DRENDERSTATETYPE(state), value);
    for (const auto& [key, value] : block.stageStates)
        SetTextureStageState(key.first, D3DTEXTURESTAGESTATETYPE(key.second), value);
    for (const auto& [state, matrix] : block.transforms)
        SetTransform(D3DTRANSFORMSTATETYPE(state), &matrix);
    for (const auto& [index, light] : block.lights)
        SetLight(index, &light);
    for (const auto& [index, enable] : block.lightEnables)
        LightEnable(index, enable);
    for (const auto& [stage, texture] : block.textures)
        SetTexture(stage, texture);
    if (block.hasMaterial)
        SetMaterial(&block.material);
    if (block.hasViewport)
        SetViewport(&block.viewport);
    if (block.hasVertexShader)
        SetVertexShader(block.vertexShader);
    if (block.hasStream)
        SetStreamSource(0, block.stream, block.streamStride);
    if (block.hasIndices)
        SetIndices(block.indices, block.baseVertex);
    return D3D_OK;
}

HRESULT DeviceGl::CaptureStateBlock(DWORD Token)
{
    auto found = stateBlocks_.find(Token);
    if (found == stateBlocks_.end() || recording_)
        return D3DERR_INVALIDCALL;
    // Refreshes the recorded entries with the device's current values.
    StateBlock& block = *found->second;
    for (auto& [state, value] : block.renderStates)
        value = renderStates_[state];
    for (auto& [key, value] : block.stageStates)
        value = stageStates_[key.first][key.second];
    for (auto& [state, matrix] : block.transforms)
        GetTransform(D3DTRANSFORMSTATETYPE(state), &matrix);
    for (auto& [index, light] : block.lights)
        GetLight(index, &light);
    for (auto& [index, enable] : block.lightEnables)
        GetLightEnable(index, &enable);
    for (auto& [stage, texture] : block.textures)
        replaceReference(texture, textures_[stage]);
    if (block.hasMaterial)
        block.material = material_;
    if (block.hasViewport)
        block.viewport = viewport_;
    if (block.hasVertexShader)
        block.vertexShader = fvf_;
    if (block.hasStream) {
        replaceReference(block.stream, stream_);
        block.streamStride = streamStride_;
    }
    if (block.hasIndices) {
        replaceReference(block.indices, indices_);
        block.baseVertex = baseVertex_;
    }
    return D3D_OK;
}

HRESULT DeviceGl::DeleteStateBlock(DWORD Token)
{
    if (stateBlocks_.erase(Token) == 0)
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

} // namespace gl
