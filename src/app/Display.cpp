// The window and the rendering device.
#include "app/Display.h"

#include "diag/ErrorLog.h"
#include "gfx/DeviceAccess.h"
#include "platform/MessageBox.h"
#include "platform/Window.h"

#include <bit>

namespace {

Display* currentDisplay = nullptr;

DWORD floatBits(float value) { return std::bit_cast<DWORD>(value); }

const D3DFORMAT backBufferDepthOrder[] = { D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D32, D3DFMT_D16, D3DFMT_D15S1 };
const D3DFORMAT depthTextureOrder[] = { D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D24X4S4, D3DFMT_D32, D3DFMT_D16, D3DFMT_D15S1 };

DWORD bestFilter(DWORD caps, DWORD anisotropic, DWORD linear, DWORD point)
{
    if (caps & anisotropic)
        return D3DTEXF_ANISOTROPIC;
    if (caps & linear)
        return D3DTEXF_LINEAR;
    if (caps & point)
        return D3DTEXF_POINT;
    return D3DTEXF_NONE;
}

}

Display::Display()
    : Display(Direct3DCreate8(D3D_SDK_VERSION))
{
}

Display::Display(IDirect3D8* created)
    : direct3d(created)
{
    if (!direct3d)
        MessageBoxA(nullptr, "DirectX 8 not available!", "Error", MB_SYSTEMMODAL | MB_ICONERROR);
    currentDisplay = this;
}

Display::~Display()
{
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

void Display::destroyWindow()
{
    if (window) {
        DestroyWindow(window);
        window = nullptr;
    }
}

D3DFORMAT Display::findDepthFormat(D3DFORMAT adapterFormat, D3DRESOURCETYPE type, const D3DFORMAT* order, int count) const
{
    for (int i = 0; i < count; ++i) {
        if (SUCCEEDED(direct3d->CheckDeviceFormat(adapter, D3DDEVTYPE_HAL, adapterFormat, D3DUSAGE_DEPTHSTENCIL, type, order[i]))
            && SUCCEEDED(direct3d->CheckDepthStencilMatch(adapter, D3DDEVTYPE_HAL, adapterFormat, adapterFormat, order[i])))
            return order[i];
    }
    return D3DFMT_UNKNOWN;
}

bool Display::open()
{
    if (!direct3d)
        return false;

    deviceType = D3DDEVTYPE_HAL;
    DisplaySettings settings;
    settings.deviceType = deviceType;
    if (!chooser_ || !chooser_(*direct3d, settings)) {
        cancelled = true;
        return false;
    }

    adapter = settings.adapter;
    direct3d->GetAdapterIdentifier(adapter, D3DENUM_NO_WHQL_LEVEL, &adapterIdentifier);
    direct3d->GetDeviceCaps(adapter, D3DDEVTYPE_HAL, &caps);

    if (caps.MaxTextureBlendStages < 3)
        throw "Your graphics adapter does not fulfil basic requirements. Sorry";

    const D3DDISPLAYMODE& mode = settings.mode;
    UINT width = mode.Width, height = mode.Height;
    if (options_.windowed) {
        if (options_.windowWidth && options_.windowHeight) {
            width = options_.windowWidth;
            height = options_.windowHeight;
        }
    }

    if (!options_.headless) {
        WindowDesc desc;
        desc.title = "Moonquarry";
        desc.procedure = &Display::windowProcedure;
        desc.width = int(width);
        desc.height = int(height);
        desc.fullScreen = !options_.windowed;
        desc.displayIndex = int(adapter);
        desc.refreshRate = int(mode.RefreshRate);
        window = createWindow(desc);
        if (!window)
            return false;
        ShowCursor(false);
    }

    presentParameters = D3DPRESENT_PARAMETERS {};
    presentParameters.BackBufferWidth = width;
    presentParameters.BackBufferHeight = height;
    presentParameters.BackBufferFormat = mode.Format;
    presentParameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    presentParameters.EnableAutoDepthStencil = TRUE;
    presentParameters.AutoDepthStencilFormat = findDepthFormat(mode.Format, D3DRTYPE_SURFACE, backBufferDepthOrder, 6);
    if (presentParameters.AutoDepthStencilFormat == D3DFMT_UNKNOWN) {
        MessageBoxA(window, "Unable to find appropriate depth/stencil buffer format", "Error", MB_SYSTEMMODAL | MB_ICONERROR);
        destroyWindow();
        return false;
    }
    presentParameters.FullScreen_RefreshRateInHz = options_.windowed ? 0 : mode.RefreshRate;
    presentParameters.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    for (DWORD interval : { D3DPRESENT_INTERVAL_ONE, D3DPRESENT_INTERVAL_TWO, D3DPRESENT_INTERVAL_THREE, D3DPRESENT_INTERVAL_FOUR }) {
        if (caps.PresentationIntervals & interval) {
            presentParameters.FullScreen_PresentationInterval = interval;
            break;
        }
    }
    presentParameters.Windowed = options_.windowed ? TRUE : FALSE;
    presentParameters.hDeviceWindow = nullptr;

    DWORD behaviour;
    if (!(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT)) {
        behaviour = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
        vertexBufferUsageRigid = D3DUSAGE_SOFTWAREPROCESSING;
        vertexBufferUsageBlended = D3DUSAGE_SOFTWAREPROCESSING;
    } else if (caps.MaxVertexBlendMatrices < 4) {
        behaviour = D3DCREATE_MIXED_VERTEXPROCESSING;
        vertexBufferUsageRigid = 0;
        vertexBufferUsageBlended = D3DUSAGE_SOFTWAREPROCESSING;
    } else {
        behaviour = D3DCREATE_HARDWARE_VERTEXPROCESSING;
        if (caps.DevCaps & D3DDEVCAPS_PUREDEVICE)
            behaviour |= D3DCREATE_PUREDEVICE;
        vertexBufferUsageRigid = 0;
        vertexBufferUsageBlended = 0;
    }

    const HRESULT created = direct3d->CreateDevice(adapter, D3DDEVTYPE_HAL, window, behaviour, &presentParameters, &device_);
    if (FAILED(created)) {
        device_ = nullptr;
        ErrorLog::instance().reportDeviceError("CreateDevice", created);
        destroyWindow();
        throw "Unable to create Direct3DDevice";
    }
    setTheDevice(device_);

    depthTextureFormat = findDepthFormat(mode.Format, D3DRTYPE_TEXTURE, depthTextureOrder, 6);
    auto probe = [&](D3DFORMAT format) {
        return SUCCEEDED(direct3d->CheckDeviceFormat(adapter, D3DDEVTYPE_HAL, mode.Format, 0, D3DRTYPE_TEXTURE, format));
    };
    supportsDxt1 = probe(D3DFMT_DXT1);
    supportsDxt3 = probe(D3DFMT_DXT3);
    supportsV8U8 = probe(D3DFMT_V8U8);

    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff000000, 1.0f, 0);
    device_->Present(nullptr, nullptr, nullptr, nullptr);
    return true;
}

void Display::setStageFiltering(DWORD stage, bool filtered) const
{
    const DWORD filterCaps = caps.TextureFilterCaps;
    DWORD mag = D3DTEXF_POINT, min = D3DTEXF_POINT, mip = D3DTEXF_NONE;
    if (filtered) {
        mag = bestFilter(filterCaps, D3DPTFILTERCAPS_MAGFANISOTROPIC, D3DPTFILTERCAPS_MAGFLINEAR, D3DPTFILTERCAPS_MAGFPOINT);
        min = bestFilter(filterCaps, D3DPTFILTERCAPS_MINFANISOTROPIC, D3DPTFILTERCAPS_MINFLINEAR, D3DPTFILTERCAPS_MINFPOINT);
        mip = (filterCaps & D3DPTFILTERCAPS_MIPFLINEAR) ? D3DTEXF_LINEAR
            : (filterCaps & D3DPTFILTERCAPS_MIPFPOINT)  ? D3DTEXF_POINT
                                                        : D3DTEXF_NONE;
    }
    IDirect3DDevice8* device = theDevice();
    device->SetTextureStageState(stage, D3DTSS_MAGFILTER, mag);
    device->SetTextureStageState(stage, D3DTSS_MINFILTER, min);
    device->SetTextureStageState(stage, D3DTSS_MIPFILTER, mip);
}

void Display::setFog(D3DFOGMODE mode, float startPercent, float farDistance, float density) const
{
    DWORD tableMode = D3DFOG_NONE, vertexMode = D3DFOG_NONE;
    const bool table = (caps.RasterCaps & D3DPRASTERCAPS_FOGTABLE) != 0;
    if (table)
        tableMode = mode;
    else if (caps.RasterCaps & D3DPRASTERCAPS_FOGVERTEX)
        vertexMode = mode;
    IDirect3DDevice8* device = theDevice();
    device->SetRenderState(D3DRS_FOGVERTEXMODE, vertexMode);
    device->SetRenderState(D3DRS_FOGTABLEMODE, tableMode);
    float start = 1.0f + (farDistance - 1.0f) * startPercent * 0.01f;
    float end = farDistance;
    if (table && !(caps.RasterCaps & D3DPRASTERCAPS_WFOG)) {
        start = startPercent * 0.01f;
        end = 1.0f;
    }
    device->SetRenderState(D3DRS_FOGSTART, floatBits(start));
    device->SetRenderState(D3DRS_FOGEND, floatBits(end));
    device->SetRenderState(D3DRS_FOGDENSITY, floatBits(density));
    device->SetRenderState(D3DRS_FOGENABLE, (tableMode != D3DFOG_NONE || vertexMode != D3DFOG_NONE) ? TRUE : FALSE);
}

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

Display& theDisplay() { return *currentDisplay; }

bool displayExists() { return currentDisplay != nullptr; }
