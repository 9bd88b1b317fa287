// The Direct3D 8 device on OpenGL 3.3. Front end: validates calls, keeps the Direct3D
// state (and records it into state blocks); at each draw it builds the fixed-function
// keys and uniform blocks from the dirty state and issues GL through the state cache.
#pragma once

#include "gfx/CallRules.h"
#include "gfx/DeviceState.h"
#include "gfx/FormatSupport.h"
#include "gfx/StateBlockStore.h"
#include "gfx/d3d8.h"
#include "gfx/gl/FixedFunctionKey.h"
#include "gfx/gl/GlStateCache.h"
#include "gfx/gl/GlUniforms.h"
#include "gfx/gl/ProgramCache.h"
#include "gfx/gl/ResourcesGl.h"
#include "gfx/gl/StreamBuffer.h"
#include "platform/GlContext.h"

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace gl {

class Direct3D8Gl;

class DeviceGl final : public IDirect3DDevice8 {
public:
    DeviceGl(Direct3D8Gl* direct3d, UINT adapter, HWND focusWindow, DWORD behaviour,
             const D3DPRESENT_PARAMETERS& parameters, std::unique_ptr<GlContext> context, const D3DCAPS8& caps,
             const FormatSupport& formats);

    ULONG AddRef() override { return ++references_; }
    ULONG Release() override;

    HRESULT TestCooperativeLevel() override;
    HRESULT GetDirect3D(IDirect3D8** ppD3D8) override;
    HRESULT GetDeviceCaps(D3DCAPS8* pCaps) override;
    HRESULT GetDisplayMode(D3DDISPLAYMODE* pMode) override;
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters) override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) override;
    HRESULT Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                    const RGNDATA* pDirtyRegion) override;
    HRESULT GetBackBuffer(UINT BackBuffer, D3DBACKBUFFER_TYPE Type, IDirect3DSurface8** ppBackBuffer) override;
    HRESULT CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                          IDirect3DTexture8** ppTexture) override;
    HRESULT CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                               IDirect3DVertexBuffer8** ppVertexBuffer) override;
    HRESULT CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                              IDirect3DIndexBuffer8** ppIndexBuffer) override;
    HRESULT CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                               BOOL Lockable, IDirect3DSurface8** ppSurface) override;
    HRESULT CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                                      IDirect3DSurface8** ppSurface) override;
    HRESULT SetRenderTarget(IDirect3DSurface8* pRenderTarget, IDirect3DSurface8* pNewZStencil) override;
    HRESULT GetRenderTarget(IDirect3DSurface8** ppRenderTarget) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface8** ppZStencilSurface) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float Z, DWORD Stencil) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) override;
    HRESULT SetViewport(const D3DVIEWPORT8* pViewport) override;
    HRESULT GetViewport(D3DVIEWPORT8* pViewport) override;
    HRESULT SetMaterial(const D3DMATERIAL8* pMaterial) override;
    HRESULT GetMaterial(D3DMATERIAL8* pMaterial) override;
    HRESULT SetLight(DWORD Index, const D3DLIGHT8* pLight) override;
    HRESULT GetLight(DWORD Index, D3DLIGHT8* pLight) override;
    HRESULT LightEnable(DWORD Index, BOOL Enable) override;
    HRESULT GetLightEnable(DWORD Index, BOOL* pEnable) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) override;
    HRESULT SetTexture(DWORD Stage, IDirect3DBaseTexture8* pTexture) override;
    HRESULT GetTexture(DWORD Stage, IDirect3DBaseTexture8** ppTexture) override;
    HRESULT SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) override;
    HRESULT GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) override;
    HRESULT BeginStateBlock() override;
    HRESULT EndStateBlock(DWORD* pToken) override;
    HRESULT ApplyStateBlock(DWORD Token) override;
    HRESULT CaptureStateBlock(DWORD Token) override;
    HRESULT DeleteStateBlock(DWORD Token) override;
    HRESULT SetVertexShader(DWORD Handle) override;
    HRESULT GetVertexShader(DWORD* pHandle) override;
    HRESULT SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer8* pStreamData, UINT Stride) override;
    HRESULT GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer8** ppStreamData, UINT* pStride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer8* pIndexData, UINT BaseVertexIndex) override;
    HRESULT GetIndices(IDirect3DIndexBuffer8** ppIndexData, UINT* pBaseVertexIndex) override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT MinIndex, UINT NumVertices, UINT StartIndex,
                                 UINT PrimitiveCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount, const void* pVertexStreamZeroData,
                            UINT VertexStreamZeroStride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT MinVertexIndex, UINT NumVertexIndices,
                                   UINT PrimitiveCount, const void* pIndexData, D3DFORMAT IndexDataFormat,
                                   const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) override;

    // Extensions (GlDevice.h).
    bool readBackBuffer(std::vector<std::uint8_t>& rgba, UINT& width, UINT& height);
    bool readSurface(SurfaceGl* surface, std::vector<std::uint8_t>& rgba);
    ProgramCache& programs() { return programs_; }
    bool warmUp(DWORD fvf, D3DPRIMITIVETYPE type);
    void makeCurrent() { context_->makeCurrent(); }

    // Resource bookkeeping.
    void track(TrackedResource* resource);
    void untrack(TrackedResource* resource);
    // Forgets framebuffers that use a GL texture about to be deleted.
    void forgetTexture(GLuint texture);
    // Forgets the vertex layout that reads from a buffer about to be deleted.
    void forgetBuffer(GLuint buffer);
    GlStateCache& glState() { return cache_; }
    // A bound texture's level of detail changed: its sampler is set again at the next draw.
    void texturesChanged() { dirty_ |= kDirtySamplers; }

private:
    ~DeviceGl() override;

    enum Dirty : std::uint32_t {
        kDirtyVertexKey = 1,
        kDirtyFragmentKey = 2,
        kDirtyTransforms = 4,
        kDirtyLights = 8,
        kDirtyMaterial = 16,
        kDirtyFragmentUniforms = 32,
        kDirtyViewport = 64,
        kDirtyRasterState = 128,
        kDirtySamplers = 256,
        kDirtyTextureMatrices = 512,
        kDirtyFramebuffer = 1024,
        kDirtyAll = 0xFFFFFFFF,
    };

    void setDefaultState();
    void createBackBuffer();
    void bindRenderTargets();
    GLuint framebufferFor(SurfaceGl* colour, SurfaceGl* depth);
    bool prepareDraw(DWORD fvf, D3DPRIMITIVETYPE type);
    void buildKeys(DWORD fvf, D3DPRIMITIVETYPE type);
    void updateAlphaRead();
    static std::uint32_t dirtyOfTransform(DWORD state);
    static std::uint32_t dirtyOfRenderState(D3DRENDERSTATETYPE state);
    static std::uint32_t dirtyOfStageState(D3DTEXTURESTAGESTATETYPE type);
    std::uint32_t dirtyOfTexture(DWORD stage, IDirect3DBaseTexture8* texture) const;
    std::uint32_t dirtyOf(const StateBlockRecord& block) const;
    void renderStatesChanged();
    void buildLightingKey(VertexKey& vk) const;
    void buildFogKeys(VertexKey& vk, FragmentKey& fk) const;
    bool buildFragmentStageKey(DWORD s, FragmentStageKey& st) const;
    void buildVertexStageKey(DWORD s, DWORD fvf, bool pretransformed, VertexStageKey& vs) const;
    void updateUniforms();
    bool updateTransformUniforms();
    void updateViewportUniforms();
    void updateFogUniforms();
    void updateMaterialUniforms();
    bool updateLightUniforms();
    void updateStageUniforms();
    void applyRasterState();
    void applySamplers();
    void setVertexFormat(DWORD fvf, GLuint buffer, std::size_t offset, UINT stride);
    void limitFramesAhead();
    callrules::DrawInput drawInput() const;
    bool lostNow() const { return lossState_ != 0; }
    void releaseBindingsOfDefaultPool();
    // Drops the device's references to the bound textures, vertex and index buffers.
    void releaseInputBindings();

    ULONG references_ = 1;
    Direct3D8Gl* direct3d_;
    UINT adapter_;
    HWND focusWindow_;
    DWORD behaviour_;
    D3DPRESENT_PARAMETERS parameters_;
    D3DCAPS8 caps_;
    FormatSupport formats_;
    std::unique_ptr<GlContext> context_;
    GlStateCache cache_;
    ProgramCache programs_;
    std::set<TrackedResource*> resources_;

    // Direct3D state (the device holds a reference to each bound resource).
    DeviceState state_;
    SurfaceGl* renderTarget_ = nullptr;
    SurfaceGl* depthStencil_ = nullptr;
    SurfaceGl* backBuffer_ = nullptr;
    SurfaceGl* autoDepth_ = nullptr;
    bool inScene_ = false;

    StateBlockStore stateBlocks_;

    // Derived GL state.
    std::uint32_t dirty_ = kDirtyAll;
    DWORD keyFvf_ = ~0u;
    D3DPRIMITIVETYPE keyPrimitive_ = D3DPRIMITIVETYPE(0);
    bool wrapRequested_ = false; // some D3DRS_WRAPn is on
    bool alphaRead_ = true; // a blend factor or the render target reads the fragment's alpha
    VertexKey vertexKey_{};
    FragmentKey fragmentKey_{};
    GLuint program_ = 0;
    VertexUniforms vertexUniforms_{};
    // The world, view and projection matrices the uploaded products were made from.
    D3DMATRIX uniformWorld_[kMaxBlendMatrices]{}, uniformView_{}, uniformProjection_{};
    bool uniformTransformsValid_ = false;
    FragmentUniforms fragmentUniforms_{};
    StreamBuffer vertexUniformStream_, fragmentUniformStream_;
    bool uniformsBound_ = false; // both blocks have been written and bound once
    std::size_t uniformAlignment_ = 16;
    GLuint vao_ = 0;
    StreamBuffer streamVertices_, streamIndices_;
    GLuint samplers_[D3DMAXTEXTURESTAGES] = {};
    struct SamplerKey {
        DWORD addressU, addressV, mag, min, mip, anisotropy, border;
        DWORD lodBias;      // float bits
        DWORD minimumLevel; // levels above the texture's own LOD (its GL base level)
        bool compare, mipmapped;
        bool operator==(const SamplerKey&) const = default;
    };
    SamplerKey samplerKeys_[D3DMAXTEXTURESTAGES]{};
    // Current vertex layout of the one vertex array.
    DWORD layoutFvf_ = ~0u;
    GLuint layoutBuffer_ = ~0u;
    std::size_t layoutOffset_ = ~std::size_t(0);
    UINT layoutStride_ = 0;
    std::map<std::pair<GLuint, GLuint>, GLuint> framebuffers_;
    GLuint boundFramebuffer_ = 0;

    // Fences of the frames presented and not yet known to be drawn: the device runs at
    // most kFramesAhead frames ahead of the driver, as Direct3D does.
    std::deque<GLsync> frameFences_;

    // Device loss simulation: 0 fine, 1 lost, 2 not reset.
    int lossState_ = 0;
    int framesPresentedWhileLossSimulated_ = 0;
    int lostFramesLeft_ = 0;
};

} // namespace gl
