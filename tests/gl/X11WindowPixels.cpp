// Window pixels through Xlib's XGetImage.
#include "X11WindowPixels.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Reaches an SDL window through Xlib, either polling until the server reports it viewable or
// copying its pixels out. Both public functions first call x11Window, which sets display and
// handle only on success, so a null or non-X11 window yields false before any Xlib call.
bool x11Window(SDL_Window* window, Display*& display, ::Window& handle)
{
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo reads the version to learn the struct's layout, so it must be set first.
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    display = info.info.x11.display;
    handle = info.info.x11.window;
    return true;
}

} // namespace

bool waitUntilWindowShown(SDL_Window* window)
{
    Display* display = nullptr;
    ::Window handle = 0;
    if (!x11Window(window, display, handle))
        return false;
    for (int tries = 0; tries < 200; ++tries) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, handle, &attributes) && attributes.map_state == IsViewable)
            return true;
        SDL_PumpEvents();
        SDL_Delay(10);
    }
    return false;
}

bool readWindowPixels(SDL_Window* window, int width, int height, std::vector<std::uint32_t>& pixels)
{
    Display* display = nullptr;
    ::Window handle = 0;
    if (!x11Window(window, display, handle))
        return false;
    // Makes the server process the requests already sent on this connection before the image is
    // taken.
    XSync(display, False);
    XImage* image = XGetImage(display, handle, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image)
        return false;
    pixels.clear();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back(0xFF000000u | std::uint32_t(XGetPixel(image, x, y) & 0xFFFFFF));
    XDestroyImage(image);
    return true;
}
