// Direct3D 8 object on OpenGL: adapters from SDL's displays (or one headless adapter),
// capabilities of a capable Direct3D 8 card derived from the GL limits, device creation.
#include "gfx/gl/Direct3D8Gl.h"

#include "gfx/CallRules.h"
#include "gfx/PresentParameters.h"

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

// The second test is on the address of the weak function, which is null when no window layer is
// linked. Calling it without that test would crash in tools and tests.
SDL_Window* windowOf(HWND window) { return window && sdlWindow ? sdlWindow(window) : nullptr; }

// The two formats a display mode can have here. adapterModes() and the headless list offer just
// these, so the check functions refuse any other adapter format.
bool displayFormat(D3DFORMAT format) { return format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5; }

// Cuts the text to fit the fixed identifier fields, leaving room for the closing zero. The target
// must hold MAX_DEVICE_IDENTIFIER_STRING characters.
void copyText(char* out, const std::string& text)
{
    std::size_t n = std::min<std::size_t>(text.size(), MAX_DEVICE_IDENTIFIER_STRING - 1);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

} // namespace

// Turns the display's modes into the list a Direct3D program expects: each size and rate once,
// sorted, in both display formats. The format of the input is ignored. Given 800x600 at 60 Hz
// twice and 640x480 at 60 Hz once, the result has four entries: 640x480 in 32 and 16 bits, then
// 800x600 in 32 and 16 bits.
std::vector<D3DDISPLAYMODE> adapterModes(const std::vector<D3DDISPLAYMODE>& displayModes)
{
    std::vector<D3DDISPLAYMODE> sizes;
    for (const D3DDISPLAYMODE& mode : displayModes) {
        // SDL can list one size several times with different pixel formats, which would show up as
        // duplicates once the format is dropped.
        bool seen = std::any_of(sizes.begin(), sizes.end(), [&](const D3DDISPLAYMODE& x) {
            return x.Width == mode.Width && x.Height == mode.Height && x.RefreshRate == mode.RefreshRate;
        });
        if (!seen)
            sizes.push_back(mode);
    }
    // The sorting also makes the first entry the smallest mode, which the constructor uses when
    // the desktop mode cannot be read.
    std::sort(sizes.begin(), sizes.end(), [](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
        return std::tie(a.Width, a.Height, a.RefreshRate) < std::tie(b.Width, b.Height, b.RefreshRate);
    });
    std::vector<D3DDISPLAYMODE> modes;
    for (const D3DDISPLAYMODE& size : sizes)
        for (D3DFORMAT format : { D3DFMT_X8R8G8B8, D3DFMT_R5G6B5 })
            modes.push_back({ size.Width, size.Height, size.RefreshRate, format });
    return modes;
}

// Fills the adapter list once; the adapter and mode numbers used by the other methods are
// positions in these lists. No OpenGL call is made here, as the driver is asked only when a method
// first needs its facts.
Direct3D8Gl::Direct3D8Gl(bool headless) : headless_(headless)
{
    if (!headless_) {
        int displays = SDL_GetNumVideoDisplays();
        for (int d = 0; d < displays; ++d) {
            Adapter adapter;
            adapter.display = d;
            const char* name = SDL_GetDisplayName(d);
            // SDL may return null for the name, which must not reach a std::string.
            adapter.name = name ? name : "Display";
            std::vector<D3DDISPLAYMODE> displayModes;
            int count = SDL_GetNumDisplayModes(d);
            for (int m = 0; m < count; ++m) {
                SDL_DisplayMode mode;
                // A mode that cannot be read is left out. The format is stored as unknown because
                // adapterModes() assigns the formats itself.
                if (SDL_GetDisplayMode(d, m, &mode) == 0)
                    displayModes.push_back(
                        { UINT(mode.w), UINT(mode.h), UINT(mode.refresh_rate), D3DFMT_UNKNOWN });
            }
            adapter.modes = adapterModes(displayModes);
            SDL_DisplayMode desktop;
            // The desktop mode is reported as 32-bit whatever its real pixel format, so the
            // current format is one that displayFormat() accepts.
            if (SDL_GetDesktopDisplayMode(d, &desktop) == 0)
                adapter.current = {UINT(desktop.w), UINT(desktop.h), UINT(desktop.refresh_rate), D3DFMT_X8R8G8B8};
            else if (!adapter.modes.empty())
                adapter.current = adapter.modes.front();
            adapters_.push_back(std::move(adapter));
        }
        // No display, or an error count below zero that skips the loop, leads to the headless
        // adapter below. This guarantees at least one adapter, and headless_ then also steers
        // probe() and CreateDevice() away from windows.
        if (adapters_.empty())
            headless_ = true;
    }
    if (headless_) {
        Adapter adapter;
        adapter.name = "Headless";
        static const UINT sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1280, 1024},
                                        {1366, 768}, {1600, 900}, {1920, 1080}};
        // Eight sizes in two formats give 16 modes, all at 60 Hz. Here the formats form the outer
        // loop, so the 32-bit modes come first, unlike the order from adapterModes().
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
    // The count is kept in a local because the object, with its member, is gone after the delete.
    ULONG left = --references_;
    if (left == 0)
        delete this;
    return left;
}

// Asks the driver for its names and limits once and keeps them in driver_ and the three strings.
// Methods that depend on the card reach it through driverFacts() or call it themselves.
void Direct3D8Gl::probe()
{
    if (probed_)
        return;
    // Set before the work starts, so a failed probe is not tried again and its fallback values
    // stay in use.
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
                // An OpenGL context from SDL needs a window, so a small hidden one is made for the
                // length of the probe. If that fails, a headless context is tried instead.
                hidden = SDL_CreateWindow("probe", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
                probeContext = hidden ? GlContext::createForWindow(hidden) : GlContext::createHeadless();
            }
        }
        auto text = [](GLenum name) {
            // glGetString can return null, and building a string from null is undefined.
            const GLubyte* value = glGetString(name);
            return std::string(value ? reinterpret_cast<const char*>(value) : "");
        };
        vendor_ = text(GL_VENDOR);
        renderer_ = text(GL_RENDERER);
        version_ = text(GL_VERSION);
        // The starting values remain if the driver does not answer a query, and the lower bound of
        // 1 below keeps a zero or negative answer from turning into a huge unsigned limit.
        GLint size = 2048, units = 8;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
        glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
        driver_.maxTextureSize = UINT(std::max(size, 1));
        driver_.textureUnits = UINT(std::max(units, 1));
        driver_.maxAnisotropy = 1;
        // The limit may be queried only when one of the extensions is present; otherwise it stays
        // at 1, which means no anisotropic filtering.
        if (epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
            epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic")) {
            GLfloat anisotropy = 1;
            glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
            driver_.maxAnisotropy = UINT(std::max(anisotropy, 1.0f));
        }
        driver_.s3tc = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc");
    } catch (...) {
        OutputDebugStringA("Moonquarry: OpenGL probe failed\r\n");
        // With no usable context the object still answers capability questions, from a fixed set
        // of modest facts.
        driver_ = DriverFacts{2048, 1, 4, false, false};
        vendor_ = "Unknown";
        renderer_ = "OpenGL";
    }
    // The context goes before the window it was made for. This runs after a failure too, since the
    // exception was caught above.
    probeContext.reset();
    if (hidden)
        SDL_DestroyWindow(hidden);
    if (previous)
        previous->makeCurrent();
}

DriverFacts Direct3D8Gl::driverFacts()
{
    probe();
    DriverFacts facts = driver_;
    // Added to the copy at each call and not stored with the probed facts.
    facts.weakCard = weakCard();
    return facts;
}

UINT Direct3D8Gl::GetAdapterCount() { return UINT(adapters_.size()); }

HRESULT Direct3D8Gl::GetAdapterIdentifier(UINT Adapter, DWORD, D3DADAPTER_IDENTIFIER8* pIdentifier)
{
    if (!validAdapter(Adapter) || !pIdentifier)
        return D3DERR_INVALIDCALL;
    probe();
    // Clearing first means that fields not set below read as zero, among them the vendor id of a
    // card that matches no known name.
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
    // Mesa puts its own version behind the word "Mesa " in the string, so reading starts five
    // characters after that word's beginning; other drivers are read from the start. Numbers that
    // cannot be read stay 0.
    std::sscanf(version_.c_str() + (mesa == std::string::npos ? 0 : mesa + 5), "%d.%d.%d", &major, &minor, &patch);
    // Major 3, minor 2 and patch 1 give a high part of 0x60003 and a low part of 0x20001. Each
    // number is masked to 16 bits so that it cannot spill into its neighbour.
    pIdentifier->DriverVersion.u.HighPart = LONG((6 << 16) | (major & 0xFFFF));
    pIdentifier->DriverVersion.u.LowPart = DWORD(((minor & 0xFFFF) << 16) | (patch & 0xFFFF));
    // PCI vendor ids of the vendors GL names.
    std::string v = vendor_ + renderer_;
    // The search respects case, and that matters: "Corporation" in a vendor's name contains "ati"
    // but not "ATI", so it is not taken for an AMD card.
    if (v.find("NVIDIA") != std::string::npos)
        pIdentifier->VendorId = 0x10DE;
    else if (v.find("AMD") != std::string::npos || v.find("ATI") != std::string::npos)
        pIdentifier->VendorId = 0x1002;
    else if (v.find("Intel") != std::string::npos)
        pIdentifier->VendorId = 0x8086;
    // A stable identifier from the card's name.
    std::uint32_t hash = 2166136261u;
    // This is the 32-bit FNV-1a hash, which relies on unsigned overflow wrapping around. The cast
    // to an unsigned byte keeps characters above 127 from being sign-extended, so the result does
    // not depend on whether char is signed.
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
    // A bad adapter number gives 0, so a program's loop over the modes simply does not run.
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
    // The check methods keep two answers apart: an invalid call for a bad adapter or a device type
    // other than HAL, and not available for a proper question whose answer is no.
    if (!validAdapter(Adapter) || CheckType != D3DDEVTYPE_HAL)
        return D3DERR_INVALIDCALL;
    if (!displayFormat(DisplayFormat) || !deviceFormats(driverFacts()).backBufferFormats.count(BackBufferFormat))
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT Direct3D8Gl::CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, DWORD Usage,
                                       D3DRESOURCETYPE RType, D3DFORMAT CheckFormat)
{
    if (!validAdapter(Adapter) || DeviceType != D3DDEVTYPE_HAL)
        return D3DERR_INVALIDCALL;
    if (!displayFormat(AdapterFormat) || !deviceFormats(driverFacts()).supports(Usage, RType, CheckFormat))
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT Direct3D8Gl::CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT, BOOL,
                                                D3DMULTISAMPLE_TYPE MultiSampleType)
{
    if (!validAdapter(Adapter) || DeviceType != D3DDEVTYPE_HAL)
        return D3DERR_INVALIDCALL;
    // Only rendering without multisampling is offered, whatever the format.
    return MultiSampleType == D3DMULTISAMPLE_NONE ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D8Gl::CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                            D3DFORMAT RenderTargetFormat, D3DFORMAT DepthStencilFormat)
{
    if (!validAdapter(Adapter) || DeviceType != D3DDEVTYPE_HAL)
        return D3DERR_INVALIDCALL;
    const FormatSupport formats = deviceFormats(driverFacts());
    // A depth format passes if it works either as a plain depth surface or as a depth texture,
    // since both can serve as the depth buffer.
    if (!displayFormat(AdapterFormat) || !formats.renderTargetFormats.count(RenderTargetFormat) ||
        !(formats.depthStencilFormats.count(DepthStencilFormat) || formats.depthTextureFormats.count(DepthStencilFormat)))
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT Direct3D8Gl::GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS8* pCaps)
{
    if (!validAdapter(Adapter) || DeviceType != D3DDEVTYPE_HAL || !pCaps)
        return D3DERR_INVALIDCALL;
    D3DCAPS8 caps = deviceCapabilities(driverFacts());
    // The capabilities are worked out from the driver facts alone, so the adapter number has to be
    // filled in afterwards. CreateDevice() does the same for the set it hands to the device.
    caps.AdapterOrdinal = Adapter;
    *pCaps = caps;
    return D3D_OK;
}

// Completes and checks the parameters, prepares the window, makes the context and hands it all to
// a new DeviceGl. The output pointer is cleared before the other checks, so a caller finds null
// after any later failure.
HRESULT Direct3D8Gl::CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                                  D3DPRESENT_PARAMETERS* pPresentationParameters,
                                  IDirect3DDevice8** ppReturnedDeviceInterface)
{
    if (!ppReturnedDeviceInterface)
        return D3DERR_INVALIDCALL;
    *ppReturnedDeviceInterface = nullptr;
    if (!validAdapter(Adapter) || DeviceType != D3DDEVTYPE_HAL || !pPresentationParameters)
        return D3DERR_INVALIDCALL;
    // The defaults below go into a copy, so the caller's structure is not changed by them.
    D3DPRESENT_PARAMETERS parameters = *pPresentationParameters;
    fillBackBufferFormat(parameters, adapters_[Adapter].current.Format);
    // A missing size is filled in for each side separately: 0x0 becomes 640x480 and 800x0 becomes
    // 800x480. This has to come before the parameter check and before the window is resized.
    if (parameters.BackBufferWidth == 0 || parameters.BackBufferHeight == 0) {
        parameters.BackBufferWidth = parameters.BackBufferWidth ? parameters.BackBufferWidth : 640;
        parameters.BackBufferHeight = parameters.BackBufferHeight ? parameters.BackBufferHeight : 480;
    }
    // The first call may create and destroy a probing context, so it is done before the device's
    // own context exists.
    const DriverFacts driver = driverFacts();
    const FormatSupport formats = deviceFormats(driver);
    if (FAILED(callrules::behaviour(BehaviorFlags)) || FAILED(callrules::presentParameters(formats, parameters)))
        return D3DERR_INVALIDCALL;
    D3DCAPS8 caps = deviceCapabilities(driver);
    caps.AdapterOrdinal = Adapter;

    std::unique_ptr<GlContext> context;
    try {
        // The device window takes precedence, and the focus window is used only when none is
        // given. If neither leads to an SDL window, the device draws to a headless context.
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
                // SDL returns null when no mode fits; the window then goes fullscreen with the
                // display mode it already has. The mode is set before the switch so that the
                // switch uses it.
                if (SDL_GetClosestDisplayMode(display, &mode, &closest))
                    SDL_SetWindowDisplayMode(sdl, &closest);
                SDL_SetWindowFullscreen(sdl, SDL_WINDOW_FULLSCREEN);
            } else {
                SDL_SetWindowSize(sdl, int(parameters.BackBufferWidth), int(parameters.BackBufferHeight));
            }
            context = GlContext::createForWindow(sdl);
            // In a window the interval is fixed at one, and the requested one counts only in
            // fullscreen. Immediate gives 0 and two gives 2; everything else, the default
            // included, waits for one refresh.
            UINT interval = parameters.Windowed ? D3DPRESENT_INTERVAL_ONE : parameters.FullScreen_PresentationInterval;
            context->setSwapInterval(interval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0
                                     : interval == D3DPRESENT_INTERVAL_TWO    ? 2
                                                                              : 1);
        } else {
            context = GlContext::createHeadless();
        }
    } catch (const char* text) {
        // Why the device cannot be had: the user can mend it (a driver, a display).
        writeNotice(std::string("Moonquarry: ") + text + "\r\n");
        return D3DERR_NOTAVAILABLE;
    } catch (const std::string& text) {
        writeNotice("Moonquarry: " + text + "\r\n");
        return D3DERR_NOTAVAILABLE;
    }
    // Direct3D's clip space has depth from 0 to 1 where OpenGL's normally runs from -1 to 1, and
    // clip control, part of OpenGL since 4.5, can switch it. epoxy asks the current context, so
    // this test can only follow its creation; leaving here frees the context through its
    // unique_ptr.
    if (!epoxy_has_gl_extension("GL_ARB_clip_control") && epoxy_gl_version() < 45)
        return D3DERR_NOTAVAILABLE;
    // Ownership of the context passes to the device, which also receives the same capabilities and
    // formats that were used to check the parameters.
    auto* device =
        new DeviceGl(this, Adapter, hFocusWindow, BehaviorFlags, parameters, std::move(context), caps, formats);
    *ppReturnedDeviceInterface = device;
    return D3D_OK;
}

} // namespace gl

// The entry point: a wrong SDK version gives null, as in Direct3D. The returned object belongs to
// the caller and deletes itself when Release() brings its count to zero.
IDirect3D8* Direct3DCreate8(UINT SDKVersion)
{
    if (SDKVersion != D3D_SDK_VERSION)
        return nullptr;
    bool headless = gl::headlessRequested();
    // SDL's video part is started only if the program has not already done so. If it cannot start,
    // for instance without a display, the object becomes headless instead of failing.
    if (!headless && !(SDL_WasInit(SDL_INIT_VIDEO) & SDL_INIT_VIDEO)) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            headless = true;
    }
    return new gl::Direct3D8Gl(headless);
}
