// The window and the rendering device.
#include "app/Display.h"

#include "diag/ErrorLog.h"
#include "gfx/DeviceAccess.h"
#include "platform/MessageBox.h"
#include "platform/Window.h"

namespace {
// The window procedure is a static function without an object, and reaches the display through
// this pointer. The display constructed last is the one it finds.
Display* currentDisplay = nullptr;
}

Display::Display()
    : Display(Direct3DCreate8(D3D_SDK_VERSION))
{
}

// Takes over the caller's reference, which the destructor releases. Null is accepted: the user is
// told at once, and open() then returns false.
Display::Display(IDirect3D8* created)
    : direct3d(created)
{
    if (!direct3d)
        MessageBoxA(nullptr, "DirectX 8 not available!", "Error", MB_SYSTEMMODAL | MB_ICONERROR);
    currentDisplay = this;
}

Display::~Display()
{
    // The device goes before the window it was created on and before the Direct3D object. The
    // global device pointer is cleared only if it still names this device.
    if (device_) {
        if (theDevice() == device_)
            setTheDevice(nullptr);
        device_->Release();
        device_ = nullptr;
    }
    destroyWindow();
    if (direct3d) {
        direct3d->Release();
        direct3d = nullptr;
    }
    if (currentDisplay == this)
        currentDisplay = nullptr;
}

// Resetting the handle makes a second call do nothing, so the failure paths in open() and the
// destructor can both use it.
void Display::destroyWindow()
{
    if (window) {
        DestroyWindow(window);
        window = nullptr;
    }
}

bool Display::createWindow(UINT width, UINT height, const D3DDISPLAYMODE& mode)
{
    WindowDesc desc;
    desc.title = "Moonquarry";
    desc.procedure = &Display::windowProcedure;
    desc.width = int(width);
    desc.height = int(height);
    desc.fullScreen = !options_.windowed;
    desc.displayIndex = int(adapter);
    desc.refreshRate = int(mode.RefreshRate);
    // The leading :: is needed: without it the name would find this member function instead of the
    // platform's.
    window = ::createWindow(desc);
    if (!window)
        return false;
    ShowCursor(false);
    return true;
}

void Display::fillPresentParameters(UINT width, UINT height, const D3DDISPLAYMODE& mode)
{
    D3DPRESENT_PARAMETERS& present = profile_.presentParameters;
    // Clears whatever an earlier call left, so fields not set below are zero.
    present = D3DPRESENT_PARAMETERS {};
    present.BackBufferWidth = width;
    present.BackBufferHeight = height;
    present.BackBufferFormat = mode.Format;
    present.SwapEffect = D3DSWAPEFFECT_DISCARD;
    present.EnableAutoDepthStencil = TRUE;
    present.AutoDepthStencilFormat = DeviceProfile::findDepthStencilFormat(*direct3d, adapter, mode.Format);
    // Direct3D 8 requires a refresh rate of 0 for a windowed device.
    present.FullScreen_RefreshRateInHz = options_.windowed ? 0 : mode.RefreshRate;
    present.FullScreen_PresentationInterval = profile_.presentationInterval();
    present.Windowed = options_.windowed ? TRUE : FALSE;
    // With null here, Direct3D presents to the focus window passed to CreateDevice.
    present.hDeviceWindow = nullptr;
}

// Returns false when there is no Direct3D, the chooser declines, or the window or depth format
// cannot be had; `cancelled` marks the chooser's case. An inadequate adapter or a failed device
// creation throws a text instead.
bool Display::open()
{
    if (!direct3d)
        return false;

    deviceType = D3DDEVTYPE_HAL;
    DisplaySettings settings;
    settings.deviceType = deviceType;
    // Having no chooser set counts as cancelled too, so one must be set before the call.
    if (!chooser_ || !chooser_(*direct3d, settings)) {
        cancelled = true;
        return false;
    }

    adapter = settings.adapter;
    D3DCAPS8 caps {};
    direct3d->GetAdapterIdentifier(adapter, D3DENUM_NO_WHQL_LEVEL, &adapterIdentifier);
    direct3d->GetDeviceCaps(adapter, D3DDEVTYPE_HAL, &caps);
    // The adapter data is captured by value, so error reports do not depend on this display still
    // existing.
    ErrorLog::setReportSource(
        [identifier = adapterIdentifier, caps](D3DADAPTER_IDENTIFIER8& id, D3DCAPS8& c) {
            id = identifier;
            c = caps;
        });

    if (caps.MaxTextureBlendStages < 3)
        throw "Your graphics adapter does not fulfil basic requirements. Sorry";
    profile_ = DeviceProfile(caps);

    const D3DDISPLAYMODE& mode = settings.mode;
    UINT width = mode.Width, height = mode.Height;
    // Both sizes must be non-zero to replace the mode's: a 1024x768 mode with --windowed=800x600
    // opens at 800x600, and with plain --windowed at 1024x768.
    if (options_.windowed && options_.windowWidth && options_.windowHeight) {
        width = options_.windowWidth;
        height = options_.windowHeight;
    }
    // A headless run skips this, and the window handle given to CreateDevice stays as it was.
    if (!options_.headless && !createWindow(width, height, mode))
        return false;

    fillPresentParameters(width, height, mode);
    if (profile_.presentParameters.AutoDepthStencilFormat == D3DFMT_UNKNOWN) {
        MessageBoxA(window, "Unable to find appropriate depth/stencil buffer format", "Error",
            MB_SYSTEMMODAL | MB_ICONERROR);
        destroyWindow();
        return false;
    }

    const HRESULT created = direct3d->CreateDevice(
        adapter, D3DDEVTYPE_HAL, window, profile_.behaviourFlags(), &profile_.presentParameters, &device_);
    if (FAILED(created)) {
        device_ = nullptr;
        // The result code is logged before the throw, because the thrown text does not carry it.
        ErrorLog::instance().reportDeviceError("CreateDevice", created);
        destroyWindow();
        throw "Unable to create Direct3DDevice";
    }
    setTheDevice(device_);
    profile_.probeFormats(*direct3d, adapter, mode.Format);

    // Shows one opaque black frame before loading begins.
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff000000, 1.0f, 0);
    device_->Present(nullptr, nullptr, nullptr, nullptr);
    return true;
}

// Closing, Escape and a left click only post a quit message. The window stays until
// destroyWindow(), so the device is not left without it while the loop winds down.
LRESULT Display::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SETCURSOR:
        ShowCursor(false);
        return TRUE;
    case WM_CREATE:
        return 0;
    case WM_PAINT:
        if (currentDisplay)
            currentDisplay->forceRedraw = true;
        return 0;
    case WM_CLOSE:
        PostQuitMessage(0);
        return 0;
    case WM_CHAR:
        // 27 is the character code of Escape.
        if (wParam == 27) {
            PostQuitMessage(0);
            return 0;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    case WM_SYSCOMMAND:
        if (wParam == SC_CLOSE) {
            PostQuitMessage(0);
            return 0;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    case WM_LBUTTONUP:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

// May be called only while a Display exists, as the pointer is not tested.
Display& theDisplay()
{
    return *currentDisplay;
}
