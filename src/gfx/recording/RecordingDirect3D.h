// The recording Direct3D object for tests: adapters, display modes, capabilities, the
// adapter identifier and format support are configured by the test; every call is recorded
// in a CallLog shared with the devices it creates, and any call can be made to fail.
#pragma once

#include "gfx/ComPtr.h"
#include "gfx/DeviceCapabilities.h"
#include "gfx/FormatSupport.h"
#include "gfx/d3d8.h"
#include "gfx/recording/CallLog.h"

#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace recording {

class RecordingDevice;

// An adapter: its caps and formats (the inherited FormatSupport) decide, through the
// rules the OpenGL device applies too, what the recording device accepts. The display
// format of CheckDeviceType and CheckDeviceFormat must be one of a mode.
struct AdapterConfig : FormatSupport {
    D3DADAPTER_IDENTIFIER8 identifier{};
    D3DCAPS8 caps{};
    std::vector<D3DDISPLAYMODE> modes;
    D3DDISPLAYMODE displayMode{};
    // CheckDepthStencilMatch fails for these (render-target format, depth format) pairs.
    std::set<std::pair<D3DFORMAT, D3DFORMAT>> depthStencilMismatches;
};

// The card the OpenGL device presents on the given driver (by default the headless one
// tests run on): the same caps and formats, so that what a test sees accepted here the
// real device accepts.
AdapterConfig capableAdapter(const DriverFacts& driver = referenceDriver());

class RecordingDirect3D final : public IDirect3D8 {
public:
    explicit RecordingDirect3D(std::vector<AdapterConfig> adapters);

    ULONG AddRef() override { return ++references_; }
    ULONG Release() override;

    UINT GetAdapterCount() override;
    HRESULT GetAdapterIdentifier(UINT Adapter, DWORD Flags, D3DADAPTER_IDENTIFIER8* pIdentifier) override;
    UINT GetAdapterModeCount(UINT Adapter) override;
    HRESULT EnumAdapterModes(UINT Adapter, UINT Mode, D3DDISPLAYMODE* pMode) override;
    HRESULT GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) override;
    HRESULT CheckDeviceType(UINT Adapter, D3DDEVTYPE CheckType, D3DFORMAT DisplayFormat, D3DFORMAT BackBufferFormat,
                            BOOL Windowed) override;
    HRESULT CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, DWORD Usage,
                              D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) override;
    HRESULT CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat, BOOL Windowed,
                                       D3DMULTISAMPLE_TYPE MultiSampleType) override;
    HRESULT CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                   D3DFORMAT RenderTargetFormat, D3DFORMAT DepthStencilFormat) override;
    HRESULT GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS8* pCaps) override;
    HRESULT CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                         D3DPRESENT_PARAMETERS* pPresentationParameters,
                         IDirect3DDevice8** ppReturnedDeviceInterface) override;

    CallLog& log() { return *log_; }
    const std::shared_ptr<CallLog>& sharedLog() const { return log_; }
    std::vector<AdapterConfig>& adapters() { return adapters_; }
    // The device of the last successful CreateDevice (not owned), or null.
    RecordingDevice* lastDevice() const { return lastDevice_; }
    void forgetDevice(RecordingDevice* device);

    // The format support rules without recording (used by the device's own checks).
    bool supportsFormat(UINT adapter, DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) const;
    // Whether a display mode of the adapter has the format.
    bool displayFormat(UINT adapter, D3DFORMAT format) const;

private:
    ~RecordingDirect3D() override = default;

    ULONG references_ = 1;
    std::shared_ptr<CallLog> log_;
    std::vector<AdapterConfig> adapters_;
    RecordingDevice* lastDevice_ = nullptr;
};

// The owning reference to a new recording Direct3D object.
ComPtr<RecordingDirect3D> createRecordingDirect3D(std::vector<AdapterConfig> adapters = {capableAdapter()});

} // namespace recording
