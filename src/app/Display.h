// The window and the rendering device: the Direct3D object, the chosen settings,
// the window, and the device with its profile (capabilities, presentation parameters
// and the decisions made once at start-up that loaders and renderers consult later).
#pragma once

#include "app/DisplaySettings.h"
#include "gfx/d3d8.h"
#include "gpu/DeviceContext.h"
#include "gpu/DeviceProfile.h"

#include <functional>

// How the user's settings are obtained (the settings dialog, or the remembered
// settings and the command line). False ends the program quietly.
using SettingsChooser = std::function<bool(IDirect3D8& direct3d, DisplaySettings& settings)>;

struct DisplayOptions {
    // A window of the given size (0: the chosen mode's size) instead of full screen.
    bool windowed = false;
    UINT windowWidth = 0;
    UINT windowHeight = 0;
    // No window at all: the device renders offscreen.
    bool headless = false;
};

class Display {
public:
    // Creates the Direct3D object (Direct3DCreate8).
    Display();
    // Takes over a Direct3D object made elsewhere (tests: the recording implementation).
    explicit Display(IDirect3D8* direct3d);
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    void setSettingsChooser(SettingsChooser chooser) { chooser_ = std::move(chooser); }
    void setOptions(const DisplayOptions& options) { options_ = options; }

    bool open();

    IDirect3DDevice8* device() const { return device_; }
    const DeviceProfile& profile() const { return profile_; }
    // The device with its profile; only once open succeeded.
    DeviceContext context() const { return DeviceContext { *device_, profile_ }; }
    const D3DPRESENT_PARAMETERS& presentParameters() const { return profile_.presentParameters; }

    static LRESULT windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND window = nullptr;
    IDirect3D8* direct3d = nullptr;
    UINT adapter = 0;
    D3DADAPTER_IDENTIFIER8 adapterIdentifier {};
    D3DDEVTYPE deviceType = D3DDEVTYPE_HAL;
    bool forceRedraw = false;
    // The user left the settings on purpose (not a failure).
    bool cancelled = false;

private:
    bool createWindow(UINT width, UINT height, const D3DDISPLAYMODE& mode);
    void fillPresentParameters(UINT width, UINT height, const D3DDISPLAYMODE& mode);
    void destroyWindow();

    SettingsChooser chooser_;
    DisplayOptions options_;
    DeviceProfile profile_;
    IDirect3DDevice8* device_ = nullptr;
};

// The display of the running program; only valid while one exists.
Display& theDisplay();
