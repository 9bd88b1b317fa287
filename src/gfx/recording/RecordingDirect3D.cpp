// The recording Direct3D object.
#include "gfx/recording/RecordingDirect3D.h"

#include "gfx/D3DNames.h"
#include "gfx/recording/RecordingDevice.h"

#include <cstring>

namespace recording {

AdapterConfig capableAdapter()
{
    AdapterConfig a;
    std::strcpy(a.identifier.Driver, "recording.drv");
    std::strcpy(a.identifier.Description, "Recording Direct3D 8 adapter");
    a.identifier.DriverVersion.u.HighPart = (6 << 16) | 14;
    a.identifier.DriverVersion.u.LowPart = (10 << 16) | 4523;
    a.identifier.VendorId = 0x1AF4;
    a.identifier.DeviceId = 0x0008;
    a.identifier.WHQLLevel = 1;

    D3DCAPS8& c = a.caps;
    c.DeviceType = D3DDEVTYPE_HAL;
    c.Caps2 = D3DCAPS2_CANRENDERWINDOWED | D3DCAPS2_FULLSCREENGAMMA | D3DCAPS2_CANMANAGERESOURCE |
              D3DCAPS2_DYNAMICTEXTURES;
    c.Caps3 = D3DCAPS3_ALPHA_FULLSCREEN_FLIP_OR_DISCARD;
    c.PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_TWO |
                              D3DPRESENT_INTERVAL_THREE | D3DPRESENT_INTERVAL_FOUR;
    c.CursorCaps = D3DCURSORCAPS_COLOR;
    c.DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY | D3DDEVCAPS_TLVERTEXVIDEOMEMORY |
                D3DDEVCAPS_TEXTUREVIDEOMEMORY | D3DDEVCAPS_DRAWPRIMTLVERTEX | D3DDEVCAPS_CANRENDERAFTERFLIP |
                D3DDEVCAPS_DRAWPRIMITIVES2 | D3DDEVCAPS_DRAWPRIMITIVES2EX | D3DDEVCAPS_HWTRANSFORMANDLIGHT |
                D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_PUREDEVICE;
    c.PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                          D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_TSSARGTEMP | D3DPMISCCAPS_BLENDOP;
    c.RasterCaps = D3DPRASTERCAPS_DITHER | D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE |
                   D3DPRASTERCAPS_MIPMAPLODBIAS | D3DPRASTERCAPS_FOGRANGE | D3DPRASTERCAPS_ANISOTROPY |
                   D3DPRASTERCAPS_WFOG | D3DPRASTERCAPS_ZFOG;
    c.ZCmpCaps = c.AlphaCmpCaps = 0xFF;
    c.SrcBlendCaps = c.DestBlendCaps = 0x1FFF;
    c.ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB |
                  D3DPSHADECAPS_ALPHAGOURAUDBLEND | D3DPSHADECAPS_FOGGOURAUD;
    c.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_ALPHA |
                    D3DPTEXTURECAPS_PROJECTED | D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_MIPMAP |
                    D3DPTEXTURECAPS_MIPCUBEMAP | D3DPTEXTURECAPS_CUBEMAP_POW2;
    c.TextureFilterCaps = c.CubeTextureFilterCaps =
        D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MINFANISOTROPIC |
        D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
        D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MAGFANISOTROPIC;
    c.TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                           D3DPTADDRESSCAPS_BORDER | D3DPTADDRESSCAPS_INDEPENDENTUV;
    c.LineCaps = D3DLINECAPS_TEXTURE | D3DLINECAPS_ZTEST | D3DLINECAPS_BLEND | D3DLINECAPS_ALPHACMP | D3DLINECAPS_FOG;
    c.MaxTextureWidth = c.MaxTextureHeight = 4096;
    c.MaxVolumeExtent = 512;
    c.MaxTextureRepeat = 8192;
    c.MaxTextureAspectRatio = 4096;
    c.MaxAnisotropy = 8;
    c.MaxVertexW = 1e10f;
    c.GuardBandLeft = c.GuardBandTop = -1e8f;
    c.GuardBandRight = c.GuardBandBottom = 1e8f;
    c.StencilCaps = 0xFF;
    c.FVFCaps = 8 | D3DFVFCAPS_DONOTSTRIPELEMENTS;
    c.TextureOpCaps = 0x03FFFFFF;
    c.MaxTextureBlendStages = 8;
    c.MaxSimultaneousTextures = 4;
    c.VertexProcessingCaps = D3DVTXPCAPS_TEXGEN | D3DVTXPCAPS_MATERIALSOURCE7 | D3DVTXPCAPS_DIRECTIONALLIGHTS |
                             D3DVTXPCAPS_POSITIONALLIGHTS | D3DVTXPCAPS_LOCALVIEWER;
    c.MaxActiveLights = 8;
    c.MaxUserClipPlanes = 6;
    c.MaxVertexBlendMatrices = 4;
    c.MaxPointSize = 64.0f;
    c.MaxPrimitiveCount = 0xFFFFF;
    c.MaxVertexIndex = 0xFFFFF;
    c.MaxStreams = 16;
    c.MaxStreamStride = 255;
    c.VertexShaderVersion = D3DVS_VERSION(1, 1);
    c.MaxVertexShaderConst = 96;
    c.PixelShaderVersion = D3DPS_VERSION(1, 3);
    c.MaxPixelShaderValue = 1.0f;

    for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5})
        for (auto [w, h] : {std::pair{640u, 480u}, {800u, 600u}, {1024u, 768u}}) a.modes.push_back({w, h, 60, format});
    a.displayMode = {1024, 768, 60, D3DFMT_X8R8G8B8};
    a.backBufferFormats = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5};
    a.textureFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5,
                        D3DFMT_A4R4G4B4, D3DFMT_DXT1,     D3DFMT_DXT2,   D3DFMT_DXT3,     D3DFMT_DXT4,
                        D3DFMT_DXT5,     D3DFMT_V8U8,     D3DFMT_L8,     D3DFMT_A8};
    a.renderTargetFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5};
    a.depthStencilFormats = {D3DFMT_D16, D3DFMT_D24X8, D3DFMT_D24S8};
    a.depthTextureFormats = {D3DFMT_D16, D3DFMT_D24X8, D3DFMT_D24S8};
    return a;
}

RecordingDirect3D::RecordingDirect3D(std::vector<AdapterConfig> adapters)
    : log_(std::make_shared<CallLog>()), adapters_(std::move(adapters))
{
}

ULONG RecordingDirect3D::Release()
{
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
}

void RecordingDirect3D::forgetDevice(RecordingDevice* device)
{
    if (lastDevice_ == device) lastDevice_ = nullptr;
}

bool RecordingDirect3D::supportsFormat(UINT adapter, DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) const
{
    if (adapter >= adapters_.size()) return false;
    const AdapterConfig& a = adapters_[adapter];
    if (type == D3DRTYPE_VERTEXBUFFER || type == D3DRTYPE_INDEXBUFFER) return true;
    if (usage & D3DUSAGE_DEPTHSTENCIL)
        return (type == D3DRTYPE_TEXTURE ? a.depthTextureFormats : a.depthStencilFormats).count(format) > 0;
    if (usage & D3DUSAGE_RENDERTARGET) return a.renderTargetFormats.count(format) > 0;
    if (type == D3DRTYPE_SURFACE) return a.textureFormats.count(format) || a.renderTargetFormats.count(format);
    return a.textureFormats.count(format) > 0;
}

UINT RecordingDirect3D::GetAdapterCount()
{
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
    bool displayFormatKnown = false;
    for (const D3DDISPLAYMODE& mode : a.modes) displayFormatKnown |= mode.Format == DisplayFormat;
    if (CheckType != D3DDEVTYPE_HAL || !displayFormatKnown || !a.backBufferFormats.count(BackBufferFormat))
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
    if (DeviceType != D3DDEVTYPE_HAL || !supportsFormat(Adapter, Usage, RType, CheckFormat))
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
    const bool known = a.depthStencilFormats.count(DepthStencilFormat) || a.depthTextureFormats.count(DepthStencilFormat);
    if (DeviceType != D3DDEVTYPE_HAL || !known || a.depthStencilMismatches.count({RenderTargetFormat, DepthStencilFormat}))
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
    const DWORD processing = BehaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                              D3DCREATE_MIXED_VERTEXPROCESSING);
    const D3DPRESENT_PARAMETERS& p = *pPresentationParameters;
    if (DeviceType != D3DDEVTYPE_HAL)
        return log_->finish(id, D3DERR_NOTAVAILABLE);
    // Exactly one vertex processing mode; the depth format must be a depth-stencil format.
    if ((processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING && processing != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
         processing != D3DCREATE_MIXED_VERTEXPROCESSING) ||
        (p.EnableAutoDepthStencil && !supportsFormat(Adapter, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                                    p.AutoDepthStencilFormat)))
        return log_->finish(id, D3DERR_INVALIDCALL);
    auto* device = new RecordingDevice(*this, Adapter, DeviceType, hFocusWindow, BehaviorFlags, p);
    lastDevice_ = device;
    *ppReturnedDeviceInterface = device;
    return D3D_OK;
}

ComPtr<RecordingDirect3D> createRecordingDirect3D(std::vector<AdapterConfig> adapters)
{
    ComPtr<RecordingDirect3D> direct3d;
    direct3d.attach(new RecordingDirect3D(std::move(adapters)));
    return direct3d;
}

} // namespace recording
