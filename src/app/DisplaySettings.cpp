// Valid display modes and snapping a wanted mode onto them.
#include "app/DisplaySettings.h"

// Collects the display modes an adapter accepts and moves a wanted mode onto one of them.
// collectValidModes fills settings.validModes, and the snapMode overload for settings searches
// that list, so collecting has to come first. Both steps rely on bitDepth, where 0 marks a format
// that is not accepted.
int bitDepth(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8R8G8B8:
        return 32;
    case D3DFMT_R8G8B8:
        return 24;
    case D3DFMT_R5G6B5:
        return 16;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        return 15;
    default:
        return 0;
    }
}

int compareModes(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b)
{
    if (a.Width != b.Width)
        return a.Width < b.Width ? -1 : 1;
    if (a.Height != b.Height)
        return a.Height < b.Height ? -1 : 1;
    if (a.RefreshRate != b.RefreshRate)
        return a.RefreshRate < b.RefreshRate ? -1 : 1;
    const int da = bitDepth(a.Format), db = bitDepth(b.Format);
    if (da != db)
        return da < db ? -1 : 1;
    return 0;
}

void collectValidModes(IDirect3D8& direct3d, DisplaySettings& settings)
{
    settings.validModes.clear();
    D3DDISPLAYMODE desktop {};
    direct3d.GetAdapterDisplayMode(settings.adapter, &desktop);
    const UINT count = direct3d.GetAdapterModeCount(settings.adapter);
    for (UINT i = 0; i < count; ++i) {
        D3DDISPLAYMODE mode {};
        if (FAILED(direct3d.EnumAdapterModes(settings.adapter, i, &mode)))
            continue;
        // A window keeps the desktop's format on screen, while full screen switches the adapter to
        // the mode's own.
        const D3DFORMAT adapterFormat = settings.windowed ? desktop.Format : mode.Format;
        if (SUCCEEDED(direct3d.CheckDeviceType(settings.adapter, settings.deviceType, adapterFormat, mode.Format, settings.windowed))
            && mode.Width >= 640 && mode.Height >= 480 && bitDepth(mode.Format) != 0)
            settings.validModes.push_back(mode);
    }
}

void snapMode(D3DDISPLAYMODE& mode, const std::vector<D3DDISPLAYMODE>& candidates)
{
    if (candidates.empty())
        return;
    for (const D3DDISPLAYMODE& candidate : candidates) {
        if (compareModes(candidate, mode) == 0) {
            // A match in order can still differ in format, as X8R8G8B8 and A8R8G8B8 both count as
            // 32 bits, so the candidate is copied.
            mode = candidate;
            return;
        }
    }
    // With 640, 800 and 1280 wide candidates and 1024 wanted, best moves from 640 to 800 and stays
    // there.
    D3DDISPLAYMODE best = candidates.front();
    for (const D3DDISPLAYMODE& candidate : candidates) {
        if (compareModes(candidate, mode) < 0 && compareModes(candidate, best) > 0)
            best = candidate;
    }
    mode = best;
}

void snapMode(DisplaySettings& settings)
{
    snapMode(settings.mode, settings.validModes);
}
