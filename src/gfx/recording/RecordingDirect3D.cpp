// The recording Direct3D object.
#include "gfx/recording/RecordingDirect3D.h"

#include "gfx/CallRules.h"
#include "gfx/D3DNames.h"
#include "gfx/PresentParameters.h"
#include "gfx/recording/RecordingDevice.h"

#include <cstring>

namespace recording {

// Answers the adapter queries of Direct3D 8 from tables set up in advance and creates devices. A
// query first records its name and arguments, then returns an injected failure if there is one,
// then checks pointers and ranges, and only then reads the AdapterConfig. Calls that return a
// count have no such failure. capableAdapter fills one config from the driver facts;
// supportsFormat and displayFormat read the same tables without logging, so internal checks leave
// no trace. CreateDevice completes and checks the present parameters before it builds a device and
// remembers it in lastDevice_.
AdapterConfig capableAdapter(const DriverFacts& driver)
{
    AdapterConfig a;
    std::strcpy(a.identifier.Driver, "recording.drv");
    std::strcpy(a.identifier.Description, "Recording Direct3D 8 adapter");
    a.identifier.DriverVersion.u.HighPart = (6 << 16) | 14;
    a.identifier.DriverVersion.u.LowPart = (10 << 16) | 4523;
    a.identifier.VendorId = 0x1AF4;
    a.identifier.DeviceId = 0x0008;
    a.identifier.WHQLLevel = 1;

    // Assigns the inherited format tables alone; the identifier set above and the caps, modes and
    // display mode set below belong to AdapterConfig itself.
    static_cast<FormatSupport&>(a) = deviceFormats(driver);
    a.caps = deviceCapabilities(driver);
    // Two formats times three sizes give six modes: indexes 0 to 2 are X8R8G8B8 and 3 to 5 R5G6B5,
    // each group from small to large. EnumAdapterModes and displayFormat read this list.
    for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5})
        for (auto [w, h] : {std::pair{640u, 480u}, {800u, 600u}, {1024u, 768u}}) a.modes.push_back({w, h, 60, format});
    // Matches the mode at index 2. CreateDevice passes this format to fillBackBufferFormat.
    a.displayMode = {1024, 768, 60, D3DFMT_X8R8G8B8};
    return a;
}

RecordingDirect3D::RecordingDirect3D(std::vector<AdapterConfig> adapters)
    : log_(std::make_shared<CallLog>()), adapters_(std::move(adapters))
{
}

ULONG RecordingDirect3D::Release()
{
    // Copied first, since no member may be read after the object deletes itself.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
}

// Clears the pointer only for the latest device. If a test creates device A and then B, forgetting
// A leaves lastDevice_ at B, while forgetting B sets it to null rather than back to A.
void RecordingDirect3D::forgetDevice(RecordingDevice* device)
{
    if (lastDevice_ == device) lastDevice_ = nullptr;
}

bool RecordingDirect3D::supportsFormat(UINT adapter, DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) const
{
    return adapter < adapters_.size() && adapters_[adapter].supports(usage, type, format);
}

// Looks through the modes and not at the current one: with capableAdapter, R5G6B5 is a display
// format although the desktop runs in X8R8G8B8.
bool RecordingDirect3D::displayFormat(UINT adapter, D3DFORMAT format) const
{
    if (adapter >= adapters_.size()) return false;
    for (const D3DDISPLAYMODE& mode : adapters_[adapter].modes)
        if (mode.Format == format) return true;
    return false;
}

UINT RecordingDirect3D::GetAdapterCount()
{
    // No result pointer is passed: the method returns a count, which cannot carry an HRESULT.
    log_->record("GetAdapterCount", {}, nullptr);
    return UINT(adapters_.size());
}

HRESULT RecordingDirect3D::GetAdapterIdentifier(UINT Adapter, DWORD Flags, D3DADAPTER_IDENTIFIER8* pIdentifier)
{
    HRESULT hr;
    const std::size_t id = log_->record("GetAdapterIdentifier", {std::to_string(Adapter), std::to_string(Flags)}, &hr);
    if (FAILED(hr)) return hr;
    if (!pIdentifier || Adapter >= adapters_.size()) return log_->finish(id, D3DERR_INVALIDCALL);
    *pIdentifier = adapters_[Adapter].identifier;
    // Without D3DENUM_NO_WHQL_LEVEL the certification is looked up; it is configured here.
    return D3D_OK;
}

UINT RecordingDirect3D::GetAdapterModeCount(UINT Adapter)
{
    log_->record("GetAdapterModeCount", {std::to_string(Adapter)}, nullptr);
    return Adapter < adapters_.size() ? UINT(adapters_[Adapter].modes.size()) : 0;
}

HRESULT RecordingDirect3D::EnumAdapterModes(UINT Adapter, UINT Mode, D3DDISPLAYMODE* pMode)
{
    HRESULT hr;
    const std::size_t id = log_->record("EnumAdapterModes", {std::to_string(Adapter), std::to_string(Mode)}, &hr);
    if (FAILED(hr)) return hr;
    // Mode counts from 0, so of the six modes in capableAdapter 5 is the last and 6 fails. The
    // adapter is tested before its mode list is touched.
    if (!pMode || Adapter >= adapters_.size() || Mode >= adapters_[Adapter].modes.size())
        return log_->finish(id, D3DERR_INVALIDCALL);
    *pMode = adapters_[Adapter].modes[Mode];
    return D3D_OK;
}

HRESULT RecordingDirect3D::GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode)
{
    HRESULT hr;
    const std::size_t id = log_->record("GetAdapterDisplayMode", {std::to_string(Adapter)}, &hr);
    if (FAILED(hr)) return hr;
    if (!pMode || Adapter >= adapters_.size()) return log_->finish(id, D3DERR_INVALIDCALL);
    *pMode = adapters_[Adapter].displayMode;
    return D3D_OK;
}

// An adapter out of range is an invalid call; a known adapter that lacks the combination is merely
// not available. Windowed goes into the log but does not affect the answer.
HRESULT RecordingDirect3D::CheckDeviceType(UINT Adapter, D3DDEVTYPE CheckType, D3DFORMAT DisplayFormat,
                                           D3DFORMAT BackBufferFormat, BOOL Windowed)
{
    HRESULT hr;
    const std::size_t id = log_->record("CheckDeviceType",
                                        {std::to_string(Adapter), d3dDeviceTypeName(CheckType),
                                         d3dFormatName(DisplayFormat), d3dFormatName(BackBufferFormat),
                                         std::to_string(Windowed)},
                                        &hr);
    if (FAILED(hr)) return hr;
    if (Adapter >= adapters_.size()) return log_->finish(id, D3DERR_INVALIDCALL);
    const AdapterConfig& a = adapters_[Adapter];
    if (CheckType != D3DDEVTYPE_HAL || !displayFormat(Adapter, DisplayFormat) || !a.backBufferFormats.count(BackBufferFormat))
        return log_->finish(id, D3DERR_NOTAVAILABLE);
    return D3D_OK;
}

HRESULT RecordingDirect3D::CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, DWORD Usage,
                                             D3DRESOURCETYPE RType, D3DFORMAT CheckFormat)
{
    HRESULT hr;
    const std::size_t id = log_->record("CheckDeviceFormat",
                                        {std::to_string(Adapter), d3dDeviceTypeName(DeviceType),
                                         d3dFormatName(AdapterFormat), std::to_string(Usage),
                                         d3dResourceTypeName(RType), d3dFormatName(CheckFormat)},
                                        &hr);
    if (FAILED(hr)) return hr;
    if (Adapter >= adapters_.size()) return log_->finish(id, D3DERR_INVALIDCALL);
    if (DeviceType != D3DDEVTYPE_HAL || !displayFormat(Adapter, AdapterFormat) ||
        !supportsFormat(Adapter, Usage, RType, CheckFormat))
        return log_->finish(id, D3DERR_NOTAVAILABLE);
    return D3D_OK;
}

HRESULT RecordingDirect3D::CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat,
                                                      BOOL Windowed, D3DMULTISAMPLE_TYPE MultiSampleType)
{
    HRESULT hr;
    const std::size_t id = log_->record("CheckDeviceMultiSampleType",
                                        {std::to_string(Adapter), d3dDeviceTypeName(DeviceType),
                                         d3dFormatName(SurfaceFormat), std::to_string(Windowed),
                                         d3dMultiSampleTypeName(MultiSampleType)},
                                        &hr);
    if (FAILED(hr)) return hr;
    if (Adapter >= adapters_.size()) return log_->finish(id, D3DERR_INVALIDCALL);
    // The sample type alone decides once the adapter is valid; the surface format and device type
    // are only logged.
    return log_->finish(id, MultiSampleType == D3DMULTISAMPLE_NONE ? D3D_OK : D3DERR_NOTAVAILABLE);
}

HRESULT RecordingDirect3D::CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                                  D3DFORMAT RenderTargetFormat, D3DFORMAT DepthStencilFormat)
{
    HRESULT hr;
    const std::size_t id = log_->record("CheckDepthStencilMatch",
                                        {std::to_string(Adapter), d3dDeviceTypeName(DeviceType),
                                         d3dFormatName(AdapterFormat), d3dFormatName(RenderTargetFormat),
                                         d3dFormatName(DepthStencilFormat)},
                                        &hr);
    if (FAILED(hr)) return hr;
    if (Adapter >= adapters_.size()) return log_->finish(id, D3DERR_INVALIDCALL);
    const AdapterConfig& a = adapters_[Adapter];
    // A depth format counts as known if it serves as a depth surface or as a depth texture. The
    // pair test comes on top: both formats may be supported alone and still be listed as a
    // mismatch.
    const bool known = a.depthStencilFormats.count(DepthStencilFormat) || a.depthTextureFormats.count(DepthStencilFormat);
    if (DeviceType != D3DDEVTYPE_HAL || !known || !displayFormat(Adapter, AdapterFormat) ||
        !a.renderTargetFormats.count(RenderTargetFormat) ||
        a.depthStencilMismatches.count({RenderTargetFormat, DepthStencilFormat}))
        return log_->finish(id, D3DERR_NOTAVAILABLE);
    return D3D_OK;
}

HRESULT RecordingDirect3D::GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS8* pCaps)
{
    HRESULT hr;
    const std::size_t id =
        log_->record("GetDeviceCaps", {std::to_string(Adapter), d3dDeviceTypeName(DeviceType)}, &hr);
    if (FAILED(hr)) return hr;
    if (!pCaps || Adapter >= adapters_.size()) return log_->finish(id, D3DERR_INVALIDCALL);
    *pCaps = adapters_[Adapter].caps;
    // The stored caps do not depend on the query, so the copy is stamped with what was asked:
    // adapter 1 reports ordinal 1 whatever its config holds.
    pCaps->AdapterOrdinal = Adapter;
    pCaps->DeviceType = DeviceType;
    return D3D_OK;
}

HRESULT RecordingDirect3D::CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                                        D3DPRESENT_PARAMETERS* pPresentationParameters,
                                        IDirect3DDevice8** ppReturnedDeviceInterface)
{
    HRESULT hr;
    std::vector<std::string> arguments{std::to_string(Adapter), d3dDeviceTypeName(DeviceType),
                                       std::to_string(BehaviorFlags)};
    // Tested here, ahead of the null check below, so that a call with a null pointer is logged
    // too, with three arguments instead of five.
    if (pPresentationParameters) {
        const D3DPRESENT_PARAMETERS& p = *pPresentationParameters;
        arguments.push_back(std::to_string(p.BackBufferWidth) + "x" + std::to_string(p.BackBufferHeight) + " " +
                            d3dFormatName(p.BackBufferFormat));
        arguments.push_back(p.EnableAutoDepthStencil ? d3dFormatName(p.AutoDepthStencilFormat) : "no depth");
    }
    const std::size_t id = log_->record("CreateDevice", std::move(arguments), &hr);
    if (FAILED(hr)) return hr;
    if (!ppReturnedDeviceInterface || !pPresentationParameters || Adapter >= adapters_.size())
        return log_->finish(id, D3DERR_INVALIDCALL);
    *ppReturnedDeviceInterface = nullptr;
    // A local copy, so the filled-in back buffer format reaches the device but not the caller's
    // structure.
    D3DPRESENT_PARAMETERS p = *pPresentationParameters;
    if (DeviceType != D3DDEVTYPE_HAL)
        return log_->finish(id, D3DERR_NOTAVAILABLE);
    // Runs before the parameter check, so that the check judges the final back buffer format.
    fillBackBufferFormat(p, adapters_[Adapter].displayMode.Format);
    // Exactly one vertex processing mode; formats the card offers.
    if (FAILED(callrules::behaviour(BehaviorFlags)) || FAILED(callrules::presentParameters(adapters_[Adapter], p)))
        return log_->finish(id, D3DERR_INVALIDCALL);
    auto* device = new RecordingDevice(*this, Adapter, DeviceType, hFocusWindow, BehaviorFlags, p);
    // Set only once the checks above have passed, so a failed call leaves the previous device
    // here. The pointer holds no reference; the device's first one goes to the caller.
    lastDevice_ = device;
    *ppReturnedDeviceInterface = device;
    return D3D_OK;
}

// The object starts with a count of 1, which attach takes over without adding to it; one more
// reference would have no owner to release it.
ComPtr<RecordingDirect3D> createRecordingDirect3D(std::vector<AdapterConfig> adapters)
{
    ComPtr<RecordingDirect3D> direct3d;
    direct3d.attach(new RecordingDirect3D(std::move(adapters)));
    return direct3d;
}

} // namespace recording
