// Message boxes on standard error and SDL.
#include "platform/MessageBox.h"

#include "platform/Window.h"

#include <cstdio>
#include <cstdlib>

namespace {
// Writes the message to standard error and flushes it before any SDL box, which waits for the
// user; boxesShown gates only the box.
bool boxesShown = true;
}

void setMessageBoxesShown(bool shown) { boxesShown = shown; }

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT flags)
{
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    std::fflush(stderr);
    if (boxesShown && !std::getenv("MOONQUARRY_NO_MESSAGE_BOX") && videoAvailable()) {
        const Uint32 kind = (flags & MB_ICONERROR) ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
        SDL_ShowSimpleMessageBox(kind, caption ? caption : "", text ? text : "", sdlWindow(owner));
    }
    // The same 1 is returned whether or not a box appeared.
    return 1;
}
