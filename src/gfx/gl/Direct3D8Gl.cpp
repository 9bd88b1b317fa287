// Direct3D 8 object on OpenGL: adapters from SDL's displays (or one headless adapter),
// capabilities of a capable Direct3D 8 card derived from the GL limits, device creation.
#include "gfx/gl/Direct3D8Gl.h"

#include "gfx/gl/DeviceGl.h"
#include "gfx/gl/GlDeviceOptions.h"
#include "gfx/gl/GlFormats.h"
#include "platform/DebugOutput.h"

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>

// The platform window layer's SDL window of a window handle. Declared weak so that the
// device also links where no window layer is present (tools, tests): then every device
// is headless.
SDL_Window* sdlWindow(HWND window) __attribute__((weak));

namespace gl {
namespace {

SDL_Window* windowOf(HWND window) { return window && sdlWindow ? sdlWindow(window) : nullptr; }

bool displayFormat(D3DFORMAT format) { return format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5; }
bool backBufferFormat(D3DFORMAT format)
{
    return format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8 || format == D3DFMT_R5G6B5;
}

void copyText(char* out, const std::string& text)
{
    std::size_t n = std::min<std::size_t>(text.size(), MAX_DEVICE_IDENTIFIER_STRING - 1);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

} // namespace

std::vector<D3DDISPLAYMODE> adapterModes(const std::vector<D3DDISPLAYMODE>& displayModes)
{
    std::vector<D3DDISPLAYMODE> sizes;
    for (const D3DDISPLAYMODE& mode : displayModes) {
        bool seen = std::any_of(sizes.begin(), sizes.end(), [&](const D3DDISPLAYMODE& x) {
            return x.Width == mode.Width && x.Height == mode.Height && x.RefreshRate == mode.RefreshRate;
        });
        if (!seen)
            sizes.push_back(mode);
    }
    std::sort(sizes.begin(), sizes.end(), [](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
        return std::tie(a.Width, a.Height, a.RefreshRate) < std::tie(b.Width, b.Height, b.RefreshRate);
    });
    std::vector<D3DDISPLAYMODE> modes;
    for (const D3DDISPLAYMODE& size : sizes)
        for (D3DFORMAT format : { D3DFMT_X8R8G8B8, D3DFMT_R5G6B5 })
            modes.push_back({ size.Width, size.Height, size.RefreshRate, format });
    return modes;
}

Direct3D8Gl::Direct3D8Gl(bool headless) : headless_(headless)
{
    if (!headless_) {
        int displays = SDL_GetNumVideoDisplays();
        for (int d = 0; d < displays; ++d) {
            Adapter adapter;
            adapter.display = d;
            const char* name = SDL_GetDisplayName(d);
            adapter.name = name ? name : "Display";
            std::vector<D3DDISPLAYMODE> displayModes;
            int count = SDL_GetNumDisplayModes(d);
            for (int m = 0; m < count; ++m) {
                SDL_DisplayMode mode;
                if (SDL_GetDisplayMode(d, m, &mode) == 0)
                    displayModes.push_back(
                        { UINT(mode.w), UINT(mode.h), UINT(mode.refresh_rate), D3DFMT_UNKNOWN });
            }
            adapter.modes = adapterModes(displayModes);
            SDL_DisplayMode desktop;
            if (SDL_GetDesktopDisplayMode(d, &desktop) == 0)
                adapter.current = {UINT(desktop.w), UINT(desktop.h), UINT(desktop.refresh_rate), D3DFMT_X8R8G8B8};
            else if (!adapter.modes.empty())
                adapter.current = adapter.modes.front();
            adapters_.push_back(std::move(adapter));
        }
        if (adapters_.empty())
            headless_ = true;
    }
    if (headless_) {
        Adapter adapter;
        adapter.name = "Headless";
        static const UINT sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1280, 1024},
                                        {1366, 768}, {1600, 900}, {1920, 1080}};
        for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5})
            for (const auto& size : sizes)
                adapter.modes.push_back({size[0], size[1], 60, format});
        adapter.current = {1920, 1080, 60, D3DFMT_X8R8G8B8};
        adapters_.push_back(std::move(adapter));
    }
}

Direct3D8Gl::~Direct3D8Gl() = default;

ULONG Direct3D8Gl::Release()
{
    ULONG left = --references_;
    if (left == 0)
        delete this;
    return left;
}

void Direct3D8Gl::probe()
{
    if (probed_)
        return;
    probed_ = true;
    // A context of our own only when none is current (a device's one serves otherwise);
    // the one that was current is current again afterwards.
    GlContext* previous = GlContext::currentContext();
    std::unique_ptr<GlContext> probeContext;
    SDL_Window* hidden = nullptr;
    try {
        if (!previous) {
            if (headless_) {
                probeContext = GlContext::createHeadless();
            } else {
                hidden = SDL_CreateWindow("probe", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
                probeContext = hidden ? GlContext::createForWindow(hidden) : GlContext::createHeadless();
            }
        }
        auto text = [](GLenum name) {
            const GLubyte* value = glGetString(name);
            return std::string(value ? reinterpret_cast<const char*>(value) : "");
        };
        vendor_ = text(GL_VENDOR);
        renderer_ = text(GL_RENDERER);
        version_ = text(GL_VERSION);
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize_);
        glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &maxTextureUnits_);
        if (epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
            epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic")) {
            GLfloat anisotropy = 1;
            glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
            maxAnisotropy_ = int(anisotropy);
        }
        s3tc_ = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc");
    } catch (...) {
        OutputDebugStringA("Moonquarry: OpenGL probe failed\r\n");
        vendor_ = "Unknown";
        renderer_ = "OpenGL";
    }
    probeContext.reset();
    if (hidden)
        SDL_DestroyWindow(hidden);
    if (previous)
        previous->makeCurrent();
}

UINT Direct3D8Gl::GetAdapterCount() { return UINT(adapters_.size()); }

HRESULT Direct3D8Gl::GetAdapterIdentifier(UINT Adapter, DWORD, D3DADAPTER_IDENTIFIER8* pIdentifier)
{
    if (!validAdapter(Adapter) || !pIdentifier)
        return D3DERR_INVALIDCALL;
    probe();
    std::memset(pIdentifier, 0, sizeof *pIdentifier);
    copyText(pIdentifier->Driver, "OpenGL " + version_);
    // The display's name tells the adapters of several displays apart.
    const std::string card = vendor_ + " " + renderer_;
    const auto& display = adapters_[Adapter];
    copyText(pIdentifier->Description, display.display < 0 ? card : card + " on " + display.name);
    // The driver version as Windows packs it: product.version in the high word,
    // sub-version.build in the low one, from the "major.minor.patch" in the GL version.
    int major = 0, minor = 0, patch = 0;
    std::size_t mesa = version_.find("Mesa ");
    std::sscanf(version_.c_str() + (mesa == std::string::npos ? 0 : mesa + 5), "%d.%d.%d", &major, &minor, &patch);
    pIdentifier->DriverVersion.u.HighPart = LONG((6 << 16) | (major & 0xFFFF));
    pIdentifier->DriverVersion.u.LowPart = DWORD(((minor & 0xFFFF) << 16) | (patch & 0xFFFF));
    // PCI vendor ids of the vendors GL names.
    std::string v = vendor_ + renderer_;
    if (v.find("NVIDIA") != std::string::npos)
        pIdentifier->VendorId = 0x10DE;
    else if (v.find("AMD") != std::string::npos || v.find("ATI") != std::string::npos)
        pIdentifier->VendorId = 0x1002;
    else if (v.find("Intel") != std::string::npos)
        pIdentifier->VendorId = 0x8086;
    // A stable identifier from the card's name.
    std::uint32_t hash = 2166136261u;
    for (char c : card)
        hash = (hash ^ std::uint8_t(c)) * 16777619u;
    pIdentifier->DeviceIdentifier.Data1 = hash;
    pIdentifier->DeviceIdentifier.Data2 = 0x4D51;
    pIdentifier->DeviceIdentifier.Data3 = 0x474C;
    pIdentifier->WHQLLevel = 0;
    return D3D_OK;
}

UINT Direct3D8Gl::GetAdapterModeCount(UINT Adapter)
{
    return validAdapter(Adapter) ? UINT(adapters_[Adapter].modes.size()) : 0;
}

HRESULT Direct3D8Gl::EnumAdapterModes(UINT Adapter, UINT Mode, D3DDISPLAYMODE* pMode)
{
    if (!validAdapter(Adapter) || !pMode || Mode >= adapters_[Adapter].modes.size())
        return D3DERR_INVALIDCALL;
    *pMode = adapters_[Adapter].modes[Mode];
    return D3D_OK;
}

HRESULT Direct3D8Gl::GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode)
{
    if (!validAdapter(Adapter) || !pMode)
        return D3DERR_INVALIDCALL;
    *pMode = adapters_[Adapter].current;
    return D3D_OK;
}

HRESULT Direct3D8Gl::CheckDeviceType(UINT Adapter, D3DDEVTYPE CheckType, D3DFORMAT DisplayFormat,
                                     D3DFORMAT BackBufferFormat, BOOL)
{
    if (!validAdapter(Adapter) || CheckType != D3DDEVTYPE_HAL)
        return D3DERR_INVALIDCALL;
    if (!displayFormat(DisplayFormat) || !backBufferFormat(BackBufferFormat))
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT Direct3D8Gl::CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, DWORD Usage,
                                       D3DRESOURCETYPE RType, D3DFORMAT CheckFormat)
{
    if (!validAdapter(Adapter) || DeviceType != D3DDEVTYPE_HAL)
        return D3DERR_INVALIDCALL;
    if (!displayFormat(AdapterFormat))
        return D3DERR_NOTAVAILABLE;
    const FormatInfo* info = findFormat(CheckFormat);
    if (!info)
        return D3DERR_NOTAVAILABLE;
    if (RType != D3DRTYPE_TEXTURE && RType != D3DRTYPE_SURFACE)
        return D3DERR_NOTAVAILABLE;
    if (info->compressed) {
        probe();
        if (!s3tc_ || (Usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)))
            return D3DERR_NOTAVAILABLE;
    }
    if ((Usage & D3DUSAGE_DEPTHSTENCIL) && !info->depth)
        return D3DERR_NOTAVAILABLE;
    if (info->depth && !(Usage & D3DUSAGE_DEPTHSTENCIL) && RType == D3DRTYPE_SURFACE)
        return D3DERR_NOTAVAILABLE;
    if ((Usage & D3DUSAGE_RENDERTARGET) && !info->renderTarget)
        return D3DERR_NOTAVAILABLE;
    if (CheckFormat == D3DFMT_V8U8 && weakCard())
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT Direct3D8Gl::CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT, BOOL,
                                                D3DMULTISAMPLE_TYPE MultiSampleType)
{
    if (!validAdapter(Adapter) || DeviceType != D3DDEVTYPE_HAL)
        return D3DERR_INVALIDCALL;
    return MultiSampleType == D3DMULTISAMPLE_NONE ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D8Gl::CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                            D3DFORMAT RenderTargetFormat, D3DFORMAT DepthStencilFormat)
{
    if (!validAdapter(Adapter) || DeviceType != D3DDEVTYPE_HAL)
        return D3DERR_INVALIDCALL;
    const FormatInfo* colour = findFormat(RenderTargetFormat);
    const FormatInfo* depth = findFormat(DepthStencilFormat);
    if (!displayFormat(AdapterFormat) || !colour || !colour->renderTarget || !depth || !depth->depth)
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT Direct3D8Gl::GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS8* pCaps)
{
    if (!validAdapter(Adapter) || DeviceType != D3DDEVTYPE_HAL || !pCaps)
        return D3DERR_INVALIDCALL;
    probe();
    const bool weak = weakCard();
    D3DCAPS8 caps{};
    caps.DeviceType = D3DDEVTYPE_HAL;
    caps.AdapterOrdinal = Adapter;
    caps.Caps = 0;
    caps.Caps2 = D3DCAPS2_CANRENDERWINDOWED | D3DCAPS2_DYNAMICTEXTURES | D3DCAPS2_FULLSCREENGAMMA;
    caps.Caps3 = D3DCAPS3_ALPHA_FULLSCREEN_FLIP_OR_DISCARD;
    caps.PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
    caps.DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_EXECUTEVIDEOMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY |
                   D3DDEVCAPS_TLVERTEXVIDEOMEMORY | D3DDEVCAPS_TEXTUREVIDEOMEMORY | D3DDEVCAPS_DRAWPRIMTLVERTEX |
                   D3DDEVCAPS_CANRENDERAFTERFLIP | D3DDEVCAPS_DRAWPRIMITIVES2 | D3DDEVCAPS_DRAWPRIMITIVES2EX |
                   D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_PUREDEVICE;
    caps.PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW |
                             D3DPMISCCAPS_CULLCCW | D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_CLIPTLVERTS |
                             D3DPMISCCAPS_TSSARGTEMP | D3DPMISCCAPS_BLENDOP;
    caps.RasterCaps = D3DPRASTERCAPS_DITHER | D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGVERTEX |
                      D3DPRASTERCAPS_MIPMAPLODBIAS | D3DPRASTERCAPS_ZBIAS | D3DPRASTERCAPS_FOGRANGE |
                      D3DPRASTERCAPS_ANISOTROPY | D3DPRASTERCAPS_COLORPERSPECTIVE;
    if (!weak)
        caps.RasterCaps |= D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_WFOG | D3DPRASTERCAPS_ZFOG;
    const DWORD allCompares = D3DPCMPCAPS_NEVER | D3DPCMPCAPS_LESS | D3DPCMPCAPS_EQUAL | D3DPCMPCAPS_LESSEQUAL |
                              D3DPCMPCAPS_GREATER | D3DPCMPCAPS_NOTEQUAL | D3DPCMPCAPS_GREATEREQUAL |
                              D3DPCMPCAPS_ALWAYS;
    caps.ZCmpCaps = caps.AlphaCmpCaps = allCompares;
    caps.SrcBlendCaps = caps.DestBlendCaps =
        D3DPBLENDCAPS_ZERO | D3DPBLENDCAPS_ONE | D3DPBLENDCAPS_SRCCOLOR | D3DPBLENDCAPS_INVSRCCOLOR |
        D3DPBLENDCAPS_SRCALPHA | D3DPBLENDCAPS_INVSRCALPHA | D3DPBLENDCAPS_DESTALPHA | D3DPBLENDCAPS_INVDESTALPHA |
        D3DPBLENDCAPS_DESTCOLOR | D3DPBLENDCAPS_INVDESTCOLOR | D3DPBLENDCAPS_SRCALPHASAT |
        D3DPBLENDCAPS_BOTHSRCALPHA | D3DPBLENDCAPS_BOTHINVSRCALPHA;
    caps.ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB |
                     D3DPSHADECAPS_ALPHAGOURAUDBLEND | D3DPSHADECAPS_FOGGOURAUD;
    caps.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_PROJECTED |
                       D3DPTEXTURECAPS_MIPMAP | D3DPTEXTURECAPS_NONPOW2CONDITIONAL;
    caps.TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MIPFPOINT |
                             D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    if (maxAnisotropy_ > 1 && !weak)
        caps.TextureFilterCaps |= D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MAGFANISOTROPIC;
    caps.TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                              D3DPTADDRESSCAPS_BORDER | D3DPTADDRESSCAPS_INDEPENDENTUV |
                              D3DPTADDRESSCAPS_MIRRORONCE;
    caps.LineCaps = D3DLINECAPS_TEXTURE | D3DLINECAPS_ZTEST | D3DLINECAPS_BLEND | D3DLINECAPS_ALPHACMP |
                    D3DLINECAPS_FOG;
    caps.MaxTextureWidth = caps.MaxTextureHeight = DWORD(std::min(maxTextureSize_, 4096));
    caps.MaxTextureRepeat = 8192;
    caps.MaxTextureAspectRatio = caps.MaxTextureWidth;
    caps.MaxAnisotropy = weak ? 1 : DWORD(std::max(1, maxAnisotropy_));
    caps.MaxVertexW = 1e10f;
    caps.GuardBandLeft = caps.GuardBandTop = -8192.0f;
    caps.GuardBandRight = caps.GuardBandBottom = 8192.0f;
    caps.StencilCaps = D3DSTENCILCAPS_KEEP | D3DSTENCILCAPS_ZERO | D3DSTENCILCAPS_REPLACE | D3DSTENCILCAPS_INCRSAT |
                       D3DSTENCILCAPS_DECRSAT | D3DSTENCILCAPS_INVERT | D3DSTENCILCAPS_INCR | D3DSTENCILCAPS_DECR;
    caps.FVFCaps = 8; // texture coordinate sets
    caps.TextureOpCaps =
        D3DTEXOPCAPS_DISABLE | D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_SELECTARG2 | D3DTEXOPCAPS_MODULATE |
        D3DTEXOPCAPS_MODULATE2X | D3DTEXOPCAPS_MODULATE4X | D3DTEXOPCAPS_ADD | D3DTEXOPCAPS_ADDSIGNED |
        D3DTEXOPCAPS_ADDSIGNED2X | D3DTEXOPCAPS_SUBTRACT | D3DTEXOPCAPS_ADDSMOOTH | D3DTEXOPCAPS_BLENDDIFFUSEALPHA |
        D3DTEXOPCAPS_BLENDTEXTUREALPHA | D3DTEXOPCAPS_BLENDFACTORALPHA | D3DTEXOPCAPS_BLENDTEXTUREALPHAPM |
        D3DTEXOPCAPS_BLENDCURRENTALPHA | D3DTEXOPCAPS_MODULATEALPHA_ADDCOLOR | D3DTEXOPCAPS_MODULATECOLOR_ADDALPHA |
        D3DTEXOPCAPS_MODULATEINVALPHA_ADDCOLOR | D3DTEXOPCAPS_MODULATEINVCOLOR_ADDALPHA | D3DTEXOPCAPS_LERP;
    if (!weak)
        caps.TextureOpCaps |= D3DTEXOPCAPS_DOTPRODUCT3 | D3DTEXOPCAPS_MULTIPLYADD | D3DTEXOPCAPS_BUMPENVMAP;
    caps.MaxTextureBlendStages = weak ? 3 : 8;
    caps.MaxSimultaneousTextures = weak ? 2 : DWORD(std::clamp(maxTextureUnits_, 4, 8));
    caps.VertexProcessingCaps = D3DVTXPCAPS_TEXGEN | D3DVTXPCAPS_MATERIALSOURCE7 | D3DVTXPCAPS_DIRECTIONALLIGHTS |
                                D3DVTXPCAPS_POSITIONALLIGHTS | D3DVTXPCAPS_LOCALVIEWER;
    caps.MaxActiveLights = 8;
    caps.MaxUserClipPlanes = 0;
    caps.MaxVertexBlendMatrices = weak ? 2 : 4;
    caps.MaxVertexBlendMatrixIndex = 0;
    caps.MaxPointSize = 1.0f;
    caps.MaxPrimitiveCount = 0xFFFFF;
    caps.MaxVertexIndex = 0xFFFFF;
    caps.MaxStreams = 1;
    caps.MaxStreamStride = 255;
    caps.VertexShaderVersion = 0;
    caps.MaxVertexShaderConst = 0;
    caps.PixelShaderVersion = 0;
    caps.MaxPixelShaderValue = 1.0f;
    *pCaps = caps;
    return D3D_OK;
}

HRESULT Direct3D8Gl::CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                                  D3DPRESENT_PARAMETERS* pPresentationParameters,
                                  IDirect3DDevice8** ppReturnedDeviceInterface)
{
    if (!ppReturnedDeviceInterface)
        return D3DERR_INVALIDCALL;
    *ppReturnedDeviceInterface = nullptr;
    if (!validAdapter(Adapter) || DeviceType != D3DDEVTYPE_HAL || !pPresentationParameters)
        return D3DERR_INVALIDCALL;
    D3DPRESENT_PARAMETERS parameters = *pPresentationParameters;
    if (parameters.BackBufferFormat == D3DFMT_UNKNOWN)
        parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    if (parameters.BackBufferWidth == 0 || parameters.BackBufferHeight == 0) {
        parameters.BackBufferWidth = parameters.BackBufferWidth ? parameters.BackBufferWidth : 640;
        parameters.BackBufferHeight = parameters.BackBufferHeight ? parameters.BackBufferHeight : 480;
    }
    if (!backBufferFormat(parameters.BackBufferFormat))
        return D3DERR_INVALIDCALL;
    if (parameters.EnableAutoDepthStencil) {
        const FormatInfo* depth = findFormat(parameters.AutoDepthStencilFormat);
        if (!depth || !depth->depth)
            return D3DERR_INVALIDCALL;
    }
    D3DCAPS8 caps;
    GetDeviceCaps(Adapter, DeviceType, &caps);

    std::unique_ptr<GlContext> context;
    try {
        HWND window = parameters.hDeviceWindow ? parameters.hDeviceWindow : hFocusWindow;
        SDL_Window* sdl = headless_ ? nullptr : windowOf(window);
        if (sdl) {
            if (!parameters.Windowed) {
                SDL_DisplayMode mode{};
                mode.w = int(parameters.BackBufferWidth);
                mode.h = int(parameters.BackBufferHeight);
                mode.refresh_rate = int(parameters.FullScreen_RefreshRateInHz);
                SDL_DisplayMode closest;
                int display = adapters_[Adapter].display < 0 ? 0 : adapters_[Adapter].display;
                if (SDL_GetClosestDisplayMode(display, &mode, &closest))
                    SDL_SetWindowDisplayMode(sdl, &closest);
                SDL_SetWindowFullscreen(sdl, SDL_WINDOW_FULLSCREEN);
            } else {
                SDL_SetWindowSize(sdl, int(parameters.BackBufferWidth), int(parameters.BackBufferHeight));
            }
            context = GlContext::createForWindow(sdl);
            UINT interval = parameters.Windowed ? D3DPRESENT_INTERVAL_ONE : parameters.FullScreen_PresentationInterval;
            context->setSwapInterval(interval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0
                                     : interval == D3DPRESENT_INTERVAL_TWO    ? 2
                                                                              : 1);
        } else {
            context = GlContext::createHeadless();
        }
    } catch (const char* text) {
        OutputDebugStringA((std::string("Moonquarry: ") + text + "\r\n").c_str());
        return D3DERR_NOTAVAILABLE;
    } catch (const std::string& text) {
        OutputDebugStringA(("Moonquarry: " + text + "\r\n").c_str());
        return D3DERR_NOTAVAILABLE;
    }
    if (!epoxy_has_gl_extension("GL_ARB_clip_control") && epoxy_gl_version() < 45)
        return D3DERR_NOTAVAILABLE;
    auto* device = new DeviceGl(this, Adapter, hFocusWindow, BehaviorFlags, parameters, std::move(context), caps);
    *ppReturnedDeviceInterface = device;
    return D3D_OK;
}

} // namespace gl

IDirect3D8* Direct3DCreate8(UINT SDKVersion)
{
    if (SDKVersion != D3D_SDK_VERSION)
        return nullptr;
    bool headless = gl::headlessRequested();
    if (!headless && !(SDL_WasInit(SDL_INIT_VIDEO) & SDL_INIT_VIDEO)) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            headless = true;
    }
    return new gl::Direct3D8Gl(headless);
}
