// Reading a window's pixels back from the X server, kept apart from the tests because
// Xlib's macros (None, Bool, Status) clash with other headers.
#pragma once

#include <cstdint>
#include <vector>

struct SDL_Window;

// Waits up to two seconds until the X server shows the window; false when it is not an
// X11 window or stays hidden.
bool waitUntilWindowShown(SDL_Window* window);

// The top-left width x height pixels of the window as 0xFFRRGGBB, top row first; false
// when they cannot be read.
bool readWindowPixels(SDL_Window* window, int width, int height, std::vector<std::uint32_t>& pixels);
