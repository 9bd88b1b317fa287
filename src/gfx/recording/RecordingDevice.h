// The recording Direct3D 8 device for tests: records every call with its arguments, keeps
// the current state queryable, records and applies state blocks as Direct3D 8 does, and
// follows its lifetime rules (Reset fails while the application holds a default-pool
// resource or a state block). Device loss is scripted through TestCooperativeLevel.
#pragma once

#include "gfx/CallRules.h"
#include "gfx/DeviceState.h"
#include "gfx/StateBlockStore.h"
#include "gfx/d3d8.h"
#include "gfx/recording/CallLog.h"
#include "gfx/recording/RecordingResources.h"

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace recording {

// Declares a device whose calls go into a log shared with its resources. Plain values such as
// render states live in one DeviceState, while bound objects live in separate DeviceHold slots. A
// hold takes private references, counted apart from the public ones the application owns, so the
// two can be told apart. A call opens its log entry with record and closes it with finish, which
// returns the result to pass on. The order of the data members matters, since holds must be
// destroyed before the surfaces they may point to.
class RecordingDirect3D;

// A reference the device itself holds (a binding); it does not count as the
// application's for Reset.
template <class T>
class DeviceHold {
public:
    DeviceHold() = default;
    // A copy would carry the same pointer without a private reference of its own, so two
    // destructors would release one reference.
    DeviceHold(const DeviceHold&) = delete;
    DeviceHold& operator=(const DeviceHold&) = delete;
    ~DeviceHold() { reset(); }

    // Swaps the binding; null is allowed and leaves the hold empty. Setting the object already
    // held returns at once, so a hold keeps one private reference however often the same object is
    // bound. An object that is not a RecordedResource is stored without being counted.
    void set(T* object)
    {
        if (object == object_) return;
        // The new reference is taken before the old one is released. If level 0 of a texture is
        // held and level 1 of the same texture replaces it, both count on the texture: its private
        // count goes 1, 2, 1. Releasing first would bring it to 0 and could delete the texture
        // while level 1 is still to be stored.
        if (RecordedResource* resource = recordedResource(object)) resource->addPrivate();
        reset();
        object_ = object;
    }
    void reset()
    {
        T* old = object_;
        // Cleared before the release, because releasePrivate may delete the object and the hold
        // must not keep a pointer to it.
        object_ = nullptr;
        if (RecordedResource* resource = recordedResource(old)) resource->releasePrivate();
    }
    // Borrowed: no reference is added, so the pointer is good only while this hold or another
    // reference keeps the object alive.
    T* get() const { return object_; }

private:
    T* object_ = nullptr;
};

class RecordingDevice final : public IDirect3DDevice8 {
public:
    RecordingDevice(RecordingDirect3D& direct3d, UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow,
                    DWORD behaviorFlags, const D3DPRESENT_PARAMETERS& parameters);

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

    // ---- For tests -------------------------------------------------------------------
    CallLog& log() { return *core_->log; }
    // The current state (render states, stage states, transforms, viewport, material,
    // lights, vertex shader); textures and buffers through the Get calls or below.
    const DeviceState& state() const { return state_; }
    // Adds no reference, unlike a Direct3D Get call, so the caller must not release the result.
    // The stage indexes the array directly and must be below D3DMAXTEXTURESTAGES.
    IDirect3DBaseTexture8* boundTexture(DWORD stage) const { return textures_[stage].get(); }
    IDirect3DSurface8* currentRenderTarget() const { return renderTarget_.get(); }
    IDirect3DSurface8* currentDepthStencil() const { return depthStencil_.get(); }
    RecordingSurface* backBuffer() const { return backBuffer_.get(); }
    const D3DPRESENT_PARAMETERS& presentParameters() const { return parameters_; }
    DWORD behaviorFlags() const { return behaviorFlags_; }
    UINT presentCount() const { return presents_; }
    bool inScene() const { return inScene_; }
    bool recordingStateBlock() const { return stateBlocks_.isRecording(); }
    std::size_t stateBlockCount() const { return stateBlocks_.size(); }
    // Resources of any pool created on this device and not yet destroyed.
    std::size_t liveResourceCount() const { return core_->live.size(); }
    // Labels of the default-pool resources the application still holds.
    std::vector<std::string> heldDefaultPoolResources() const;

    // The results the next TestCooperativeLevel calls return, one each. D3DERR_DEVICELOST
    // makes the device lost, D3DERR_DEVICENOTRESET resettable; once the script is used up
    // the last state holds (a lost or resettable device stays so until Reset succeeds).
    void scriptCooperativeLevel(std::vector<HRESULT> results);
    // Loses the device now: TestCooperativeLevel reports D3DERR_DEVICELOST.
    void loseDevice();

private:
    // Private, so the device cannot live on the stack or in a plain unique_ptr; outside code ends
    // its life through Release.
    ~RecordingDevice() override;

    // Opens the log entry of a call and returns its id, which finish and markCaptured take to find
    // the entry again. The injected result comes back through the pointer.
    std::size_t record(const char* name, std::vector<std::string> arguments, HRESULT* injected);
    HRESULT finish(std::size_t id, HRESULT result) { return log().finish(id, result); }
    void markCaptured(std::size_t id) { log().at(id).captured = true; }
    void createImplicitSurfaces();
    void restoreDefaults();
    void setRenderTargetSurface(IDirect3DSurface8* target);
    void applyBindings(const StateBlockRecord& block);
    // The current state with the bindings the device holds apart from it.
    DeviceState stateWithBindings() const;
    const FormatSupport& formats() const;
    callrules::DrawInput drawInput() const;

    // Starts at 1, the reference CreateDevice hands to its caller.
    ULONG references_ = 1;
    // Shared with the resources, each of which holds its own pointer to it, so the log and the
    // live set outlast the device if a resource does.
    std::shared_ptr<DeviceCore> core_;
    RecordingDirect3D& direct3d_;
    UINT adapter_;
    D3DDEVTYPE deviceType_;
    HWND focusWindow_;
    DWORD behaviorFlags_;
    D3DPRESENT_PARAMETERS parameters_;
    D3DCAPS8 caps_;

    DeviceState state_;
    // The unique_ptr owns the surface, so it must be built with ownedByDevice set: otherwise its
    // reference counts would delete it too once they reached 0. It and the depth surface stand
    // before the holds because members are destroyed in reverse order, and a hold calls
    // releasePrivate on its surface while being destroyed.
    std::unique_ptr<RecordingSurface> backBuffer_;
    std::unique_ptr<RecordingSurface> autoDepthStencil_;
    DeviceHold<IDirect3DSurface8> renderTarget_;
    DeviceHold<IDirect3DSurface8> depthStencil_;
    // One slot per texture stage, each with a reference of its own: a texture bound to two stages
    // has a private count of 2.
    DeviceHold<IDirect3DBaseTexture8> textures_[D3DMAXTEXTURESTAGES];
    DeviceHold<IDirect3DVertexBuffer8> stream0_;
    UINT stream0Stride_ = 0;
    DeviceHold<IDirect3DIndexBuffer8> indices_;
    UINT baseVertexIndex_ = 0;

    StateBlockStore stateBlocks_;

    bool inScene_ = false;
    UINT presents_ = 0;
    // The last cooperative state, operational at first; cooperativeScript_ keeps the results still
    // to be returned.
    HRESULT cooperativeLevel_ = D3D_OK;
    std::deque<HRESULT> cooperativeScript_;
};

} // namespace recording
