// The Direct3D 8 object of the OpenGL implementation: adapters (SDL displays, or one
// headless adapter), their modes, format checks, capabilities and device creation.
#pragma once

#include "gfx/DeviceCapabilities.h"
#include "gfx/d3d8.h"
#include "platform/GlContext.h"

#include <memory>
#include <string>
#include <vector>

namespace gl {

// An adapter's modes from its display's sizes and refresh rates (formats ignored):
// each in every display format, smallest first as Direct3D 8 lists them (SDL lists
// the largest first), so that a mode that is gone snaps to the nearest one below it.
std::vector<D3DDISPLAYMODE> adapterModes(const std::vector<D3DDISPLAYMODE>& displayModes);

class Direct3D8Gl final : public IDirect3D8 {
public:
    explicit Direct3D8Gl(bool headless);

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

    bool headless() const { return headless_; }
    // The probed driver as this system presents it (with the weak-card switch).
    DriverFacts driverFacts();

private:
    ~Direct3D8Gl() override;
    struct Adapter {
        int display = -1; // SDL display index; -1 headless
        std::string name;
        std::vector<D3DDISPLAYMODE> modes;
        D3DDISPLAYMODE current{};
    };
    // Reads vendor, renderer, version and limits once from a probe context.
    void probe();
    bool validAdapter(UINT adapter) const { return adapter < adapters_.size(); }

    ULONG references_ = 1;
    bool headless_;
    std::vector<Adapter> adapters_;
    bool probed_ = false;
    std::string vendor_, renderer_, version_;
    DriverFacts driver_;
};

} // namespace gl
