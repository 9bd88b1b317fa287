// The window and the rendering device: the Direct3D object, the chosen settings,
// the device with its presentation parameters and capabilities, and the format
// and vertex-processing decisions made once at start-up that loaders consult later.
#pragma once

#include "app/DisplaySettings.h"
#include "gfx/d3d8.h"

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

    void setStageFiltering(DWORD stage, bool filtered) const;
    void setFog(D3DFOGMODE mode, float startPercent, float farDistance, float density) const;

    IDirect3DDevice8* device() const { return device_; }

    static LRESULT windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND window = nullptr;
    IDirect3D8* direct3d = nullptr;
    D3DPRESENT_PARAMETERS presentParameters {};
    D3DCAPS8 caps {};
    UINT adapter = 0;
    D3DADAPTER_IDENTIFIER8 adapterIdentifier {};
    D3DFORMAT depthTextureFormat = D3DFMT_UNKNOWN;
    D3DDEVTYPE deviceType = D3DDEVTYPE_HAL;
    DWORD vertexBufferUsageRigid = 0;
    DWORD vertexBufferUsageBlended = 0;
    bool forceRedraw = false;
    bool supportsDxt1 = false;
    bool supportsDxt3 = false;
    bool supportsV8U8 = false;
    // The user left the settings on purpose (not a failure).
    bool cancelled = false;

private:
    D3DFORMAT findDepthFormat(D3DFORMAT adapterFormat, D3DRESOURCETYPE type, const D3DFORMAT* order, int count) const;
    void destroyWindow();

    SettingsChooser chooser_;
    DisplayOptions options_;
    IDirect3DDevice8* device_ = nullptr;
};

// The display of the running program; only valid while one exists.
Display& theDisplay();
bool displayExists();
