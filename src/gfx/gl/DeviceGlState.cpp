// Direct3D state of the OpenGL device: defaults, setters and getters, and state blocks.
// While a block is being recorded the setters write only into the block.
#include "gfx/gl/DeviceGl.h"

#include "gfx/StateQueries.h"

#include <algorithm>

namespace gl {

// Puts the device back to its starting state. parameters_ and behaviour_ must already hold their
// final values, because the defaults depend on them: whether an automatic depth buffer exists and
// whether vertices are processed in software. All dirty flags are raised, so the next draw relies
// on nothing worked out before.
void DeviceGl::setDefaultState()
{
    setDefaultDeviceState(state_, parameters_.EnableAutoDepthStencil != FALSE,
        (behaviour_ & D3DCREATE_SOFTWARE_VERTEXPROCESSING) != 0);
    // This flag is derived from the wrap render states and is set here directly, since
    // renderStatesChanged() is not called on this path.
    wrapRequested_ = false;
    dirty_ = kDirtyAll;
}

// ---------------------------------------------------------------------------------------
// What each state makes the device work out again at the next draw

std::uint32_t DeviceGl::dirtyOfTransform(DWORD state)
{
    // Lights are marked along with the transforms, so a camera change also refreshes the light
    // data.
    if (state == D3DTS_VIEW)
        return kDirtyTransforms | kDirtyLights;
    if (state == D3DTS_PROJECTION)
        return kDirtyTransforms | kDirtyFragmentKey;
    // The eight texture matrices have consecutive numbers, so one range test covers them all.
    if (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7)
        return kDirtyTextureMatrices;
    // World matrices past the fourth are kept and never used by the fixed function.
    return state < 256 + kMaxBlendMatrices ? std::uint32_t(kDirtyTransforms) : 0u;
}

// Sorts the states by the work they cause: fixed pipeline state, values handed to the shaders, or
// the keys. A state missing from the switch reaches the default and raises nothing, so a newly
// supported state must be given a case here or a change to it goes unnoticed at the next draw.
std::uint32_t DeviceGl::dirtyOfRenderState(D3DRENDERSTATETYPE state)
{
    switch (state) {
    case D3DRS_ZENABLE:
        return kDirtyRasterState | kDirtyViewport; // pre-transformed z flattens without a depth test
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND:
    case D3DRS_ALPHABLENDENABLE:
    case D3DRS_COLORWRITEENABLE:
    case D3DRS_ZWRITEENABLE:
    case D3DRS_ZFUNC:
    case D3DRS_BLENDOP:
    case D3DRS_CULLMODE:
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
        return kDirtyRasterState;
    case D3DRS_TEXTUREFACTOR:
    case D3DRS_ALPHAREF:
    case D3DRS_FOGCOLOR:
        return kDirtyFragmentUniforms;
    // The fog range and density raise two flags, because both the fragment uniforms and the
    // material data have to be refreshed when they change.
    case D3DRS_FOGSTART:
    case D3DRS_FOGEND:
    case D3DRS_FOGDENSITY:
        return kDirtyFragmentUniforms | kDirtyMaterial;
    case D3DRS_AMBIENT:
        return kDirtyMaterial;
    // These states raise both keys even where only one side seems concerned. Values that merely
    // feed a calculation, such as the fog colour or the alpha reference, are kept out of this
    // group and cost only a uniform update.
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
        return kDirtyVertexKey | kDirtyFragmentKey;
    case D3DRS_WRAP0:
    case D3DRS_WRAP1:
    case D3DRS_WRAP2:
    case D3DRS_WRAP3:
    case D3DRS_WRAP4:
    case D3DRS_WRAP5:
    case D3DRS_WRAP6:
    case D3DRS_WRAP7:
        return kDirtyVertexKey;
    default:
        return 0; // accepted, no effect on the picture (dither, clipping, points...)
    }
}

// Unlike render states, a type not listed here falls into the expensive case: both keys are worked
// out again. A forgotten type therefore costs time but does not leave a stale picture.
std::uint32_t DeviceGl::dirtyOfStageState(D3DTEXTURESTAGESTATETYPE type)
{
    switch (type) {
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
        return kDirtySamplers;
    case D3DTSS_BUMPENVMAT00:
    case D3DTSS_BUMPENVMAT01:
    case D3DTSS_BUMPENVMAT10:
    case D3DTSS_BUMPENVMAT11:
    case D3DTSS_BUMPENVLSCALE:
    case D3DTSS_BUMPENVLOFFSET:
        return kDirtyFragmentUniforms;
    default:
        return kDirtyVertexKey | kDirtyFragmentKey;
    }
}

// Compares the new texture with the one still in state_, so it must run before the new one is
// stored. The cast relies on the texture being a TextureGl, which SetTexture() checks before it
// stores or records one.
std::uint32_t DeviceGl::dirtyOfTexture(DWORD stage, IDirect3DBaseTexture8* texture) const
{
    if (state_.textures[stage] == texture)
        return 0;
    // Sorts a binding into 0 for no texture, 1 for a colour texture and 2 for a depth texture.
    // Swapping one colour texture for another stays at 1 and raises only the sampler flag, while
    // going from colour to depth (1 to 2) or to nothing (1 to 0) raises the keys and uniforms as
    // well.
    auto kind = [](IDirect3DBaseTexture8* t) {
        return t ? (static_cast<TextureGl*>(t)->format().depth ? 2 : 1) : 0;
    };
    if (kind(state_.textures[stage].get()) != kind(texture))
        return kDirtySamplers | kDirtyVertexKey | kDirtyFragmentKey | kDirtyFragmentUniforms;
    return kDirtySamplers;
}

// What applying a block changes, worked out before it is applied. Lights are taken as
// changed whenever the block holds any.
std::uint32_t DeviceGl::dirtyOf(const StateBlockRecord& block) const
{
    // Render and stage states count only when the recorded value differs from the current one, so
    // a block that repeats what is already set adds nothing for them. Transforms are not compared:
    // a recorded matrix raises its flags even when it is equal. The vertex shader, stream and
    // index buffer add no flag, just as their setters raise none.
    std::uint32_t dirty = 0;
    for (const auto& [state, value] : block.renderStates)
        if (state_.renderStates[state] != value)
            dirty |= dirtyOfRenderState(state);
    // The key is a pair of stage and state type, and only the type decides which flags are raised.
    for (const auto& [key, value] : block.stageStates)
        if (state_.stageStates[key.first][key.second] != value)
            dirty |= dirtyOfStageState(key.second);
    for (const auto& [state, matrix] : block.transforms)
        dirty |= dirtyOfTransform(state);
    for (const auto& [stage, texture] : block.textures)
        dirty |= dirtyOfTexture(stage, texture.get());
    if (!block.lights.empty() || !block.lightEnables.empty())
        dirty |= kDirtyVertexKey | kDirtyLights;
    if (block.material)
        dirty |= kDirtyMaterial;
    if (block.viewport)
        dirty |= kDirtyViewport;
    return dirty;
}

// Brings what the device derives from several render states at once up to date.
void DeviceGl::renderStatesChanged()
{
    updateAlphaRead();
    const DWORD* rs = state_.renderStates.data();
    // The end of the range is one past D3DRS_WRAP7, so all eight wrap states are looked at. The
    // low four bits hold one wrap flag for each texture coordinate; a value of 0x2 in one state is
    // enough to make the result true.
    wrapRequested_
        = std::any_of(rs + D3DRS_WRAP0, rs + D3DRS_WRAP7 + 1, [](DWORD wrap) { return (wrap & 0xF) != 0; });
}

// ---------------------------------------------------------------------------------------
// Transforms, viewport, material, lights

HRESULT DeviceGl::SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix)
{
    if (FAILED(callrules::setTransform(State, pMatrix)))
        return D3DERR_INVALIDCALL;
    if (StateBlockRecord* block = stateBlocks_.recording()) {
        block->transforms[State] = *pMatrix;
        return D3D_OK;
    }
    state_.transforms[State] = *pMatrix;
    dirty_ |= dirtyOfTransform(State);
    return D3D_OK;
}

// Reads state_ even while a block is being recorded, as the other getters do, so a value just
// recorded is not seen here until the block is applied.
HRESULT DeviceGl::GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix)
{
    return statequeries::getTransform(state_, State, pMatrix);
}

HRESULT DeviceGl::SetViewport(const D3DVIEWPORT8* pViewport)
{
    // The limits are the size of the render target bound at the time of the call, also when the
    // viewport is only being recorded.
    if (FAILED(callrules::setViewport(pViewport, renderTarget_->width(), renderTarget_->height())))
        return D3DERR_INVALIDCALL;
    if (StateBlockRecord* block = stateBlocks_.recording()) {
        block->viewport = *pViewport;
        return D3D_OK;
    }
    state_.viewport = *pViewport;
    dirty_ |= kDirtyViewport;
    return D3D_OK;
}

HRESULT DeviceGl::GetViewport(D3DVIEWPORT8* pViewport)
{
    return statequeries::getViewport(state_, pViewport);
}

HRESULT DeviceGl::SetMaterial(const D3DMATERIAL8* pMaterial)
{
    if (!pMaterial)
        return D3DERR_INVALIDCALL;
    if (StateBlockRecord* block = stateBlocks_.recording()) {
        block->material = *pMaterial;
        return D3D_OK;
    }
    state_.material = *pMaterial;
    dirty_ |= kDirtyMaterial;
    return D3D_OK;
}

HRESULT DeviceGl::GetMaterial(D3DMATERIAL8* pMaterial)
{
    return statequeries::getMaterial(state_, pMaterial);
}

HRESULT DeviceGl::SetLight(DWORD Index, const D3DLIGHT8* pLight)
{
    if (FAILED(callrules::setLight(pLight)))
        return D3DERR_INVALIDCALL;
    if (StateBlockRecord* block = stateBlocks_.recording()) {
        block->lights[Index] = *pLight;
        return D3D_OK;
    }
    // The index may be any number; a slot is created when the index is new. Only the light in it
    // is replaced below, so a light that was enabled stays enabled with its new values.
    auto& slot = state_.lights[Index];
    // The type of an enabled light is part of what the vertex key depends on, so turning a point
    // light into a spot light changes the key. A new colour or position does not, and a disabled
    // light leaves the key alone.
    if (slot.enabled && slot.light.Type != pLight->Type)
        dirty_ |= kDirtyVertexKey;
    slot.light = *pLight;
    dirty_ |= kDirtyLights;
    return D3D_OK;
}

HRESULT DeviceGl::GetLight(DWORD Index, D3DLIGHT8* pLight)
{
    return statequeries::getLight(state_, Index, pLight);
}

HRESULT DeviceGl::LightEnable(DWORD Index, BOOL Enable)
{
    if (StateBlockRecord* block = stateBlocks_.recording()) {
        block->lightEnables[Index] = Enable;
        return D3D_OK;
    }
    // Disabling an unknown light creates its slot as well, but changes no flag, because the new
    // slot starts out disabled.
    auto found = state_.lights.find(Index);
    if (found == state_.lights.end()) {
        // Enabling a light never set creates Direct3D's default light.
        found = state_.lights.emplace(Index, LightSlot { defaultLight(), false }).first;
    }
    // Any nonzero BOOL counts as on. Reducing it to a bool first keeps a call with 2 after a call
    // with 1 from looking like a change.
    bool enable = Enable != FALSE;
    if (found->second.enabled != enable) {
        found->second.enabled = enable;
        dirty_ |= kDirtyVertexKey | kDirtyLights;
    }
    return D3D_OK;
}

HRESULT DeviceGl::GetLightEnable(DWORD Index, BOOL* pEnable)
{
    return statequeries::getLightEnable(state_, Index, pEnable);
}

// ---------------------------------------------------------------------------------------
// Render and texture-stage states

HRESULT DeviceGl::SetRenderState(D3DRENDERSTATETYPE State, DWORD Value)
{
    if (FAILED(callrules::setRenderState(State)))
        return D3DERR_INVALIDCALL;
    if (StateBlockRecord* block = stateBlocks_.recording()) {
        block->renderStates[State] = Value;
        return D3D_OK;
    }
    // Setting the same value again is common in Direct3D programs; leaving early spares the dirty
    // flags and the pass over the derived values.
    if (state_.renderStates[State] == Value)
        return D3D_OK;
    state_.renderStates[State] = Value;
    dirty_ |= dirtyOfRenderState(State);
    renderStatesChanged();
    return D3D_OK;
}

HRESULT DeviceGl::GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue)
{
    return statequeries::getRenderState(state_, State, pValue);
}

HRESULT DeviceGl::SetTexture(DWORD Stage, IDirect3DBaseTexture8* pTexture)
{
    // A null texture is accepted and clears the stage. A texture of another implementation is
    // refused, which is what lets dirtyOfTexture() cast without checking.
    if (FAILED(callrules::setTexture(Stage)) || (pTexture && !dynamic_cast<TextureGl*>(pTexture)))
        return D3DERR_INVALIDCALL;
    if (StateBlockRecord* block = stateBlocks_.recording()) {
        block->textures[Stage] = ComPtr<IDirect3DBaseTexture8>(pTexture);
        return D3D_OK;
    }
    // The order matters: once the new texture is stored, the comparison would find both equal and
    // raise no flag.
    dirty_ |= dirtyOfTexture(Stage, pTexture);
    state_.textures[Stage] = ComPtr<IDirect3DBaseTexture8>(pTexture);
    return D3D_OK;
}

HRESULT DeviceGl::GetTexture(DWORD Stage, IDirect3DBaseTexture8** ppTexture)
{
    if (!ppTexture || Stage >= D3DMAXTEXTURESTAGES)
        return D3DERR_INVALIDCALL;
    *ppTexture = state_.textures[Stage].get();
    // By the COM rule the caller gets a reference of its own and must release it. An empty stage
    // is a success that yields null.
    if (*ppTexture)
        (*ppTexture)->AddRef();
    return D3D_OK;
}

HRESULT DeviceGl::SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value)
{
    if (FAILED(callrules::setTextureStageState(Stage, Type)))
        return D3DERR_INVALIDCALL;
    if (StateBlockRecord* block = stateBlocks_.recording()) {
        block->stageStates[{ Stage, Type }] = Value;
        return D3D_OK;
    }
    if (state_.stageStates[Stage][Type] == Value)
        return D3D_OK;
    state_.stageStates[Stage][Type] = Value;
    dirty_ |= dirtyOfStageState(Type);
    return D3D_OK;
}

HRESULT DeviceGl::GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue)
{
    return statequeries::getTextureStageState(state_, Stage, Type, pValue);
}

// ---------------------------------------------------------------------------------------
// Vertex input

HRESULT DeviceGl::SetVertexShader(DWORD Handle)
{
    if (FAILED(callrules::setVertexShader(Handle)))
        return D3DERR_INVALIDCALL;
    if (StateBlockRecord* block = stateBlocks_.recording()) {
        block->vertexShader = Handle;
        return D3D_OK;
    }
    state_.vertexShader = Handle;
    return D3D_OK;
}

HRESULT DeviceGl::GetVertexShader(DWORD* pHandle)
{
    return statequeries::getVertexShader(state_, pHandle);
}

// A null buffer is accepted and unbinds the stream. Buffer and stride are replaced together as one
// binding, and no dirty flag is raised.
HRESULT DeviceGl::SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer8* pStreamData, UINT Stride)
{
    if (FAILED(callrules::setStreamSource(StreamNumber)) || (pStreamData && !dynamic_cast<VertexBufferGl*>(pStreamData)))
        return D3DERR_INVALIDCALL;
    if (StateBlockRecord* block = stateBlocks_.recording()) {
        block->stream0 = StreamBinding { ComPtr<IDirect3DVertexBuffer8>(pStreamData), Stride };
        return D3D_OK;
    }
    state_.stream0 = StreamBinding { ComPtr<IDirect3DVertexBuffer8>(pStreamData), Stride };
    return D3D_OK;
}

HRESULT DeviceGl::GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer8** ppStreamData, UINT* pStride)
{
    // Only stream 0 is kept, so a query for any other stream fails before either output is
    // written.
    if (StreamNumber != 0 || !ppStreamData || !pStride)
        return D3DERR_INVALIDCALL;
    *ppStreamData = state_.stream0.buffer.get();
    if (*ppStreamData)
        (*ppStreamData)->AddRef();
    *pStride = state_.stream0.stride;
    return D3D_OK;
}

// The base vertex index is stored with the buffer as one binding, so a block that records indices
// restores both together.
HRESULT DeviceGl::SetIndices(IDirect3DIndexBuffer8* pIndexData, UINT BaseVertexIndex)
{
    if (pIndexData && !dynamic_cast<IndexBufferGl*>(pIndexData))
        return D3DERR_INVALIDCALL;
    if (StateBlockRecord* block = stateBlocks_.recording()) {
        block->indices = IndexBinding { ComPtr<IDirect3DIndexBuffer8>(pIndexData), BaseVertexIndex };
        return D3D_OK;
    }
    state_.indices = IndexBinding { ComPtr<IDirect3DIndexBuffer8>(pIndexData), BaseVertexIndex };
    return D3D_OK;
}

HRESULT DeviceGl::GetIndices(IDirect3DIndexBuffer8** ppIndexData, UINT* pBaseVertexIndex)
{
    if (!ppIndexData || !pBaseVertexIndex)
        return D3DERR_INVALIDCALL;
    *ppIndexData = state_.indices.buffer.get();
    if (*ppIndexData)
        (*ppIndexData)->AddRef();
    *pBaseVertexIndex = state_.indices.baseVertexIndex;
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// State blocks

HRESULT DeviceGl::BeginStateBlock()
{
    return stateBlocks_.begin();
}

HRESULT DeviceGl::EndStateBlock(DWORD* pToken)
{
    return stateBlocks_.end(pToken);
}

// An unknown token, or one the block store does not allow to be applied, leaves the state
// unchanged.
HRESULT DeviceGl::ApplyStateBlock(DWORD Token)
{
    const StateBlockRecord* block = stateBlocks_.toApply(Token);
    if (!block)
        return D3DERR_INVALIDCALL;
    // The flags must be collected before applyTo(), because dirtyOf() finds changes by comparing
    // the block with the old state. The derived values come last, because they are read from the
    // new state.
    dirty_ |= dirtyOf(*block);
    block->applyTo(state_);
    renderStatesChanged();
    return D3D_OK;
}

HRESULT DeviceGl::CaptureStateBlock(DWORD Token)
{
    // Takes its values from state_, the same state the setters write when no block is being
    // recorded.
    return stateBlocks_.capture(Token, state_);
}

HRESULT DeviceGl::DeleteStateBlock(DWORD Token)
{
    return stateBlocks_.remove(Token);
}

} // namespace gl
