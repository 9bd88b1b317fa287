// Windows and messages on SDL2: the demo's window and the message queue that feeds
// its window procedure. SDL events become the messages the window procedure
// handles (Pause, Escape and the seek keys, left-button release, close request, expose).
#pragma once

#include "platform/Win32Types.h"

#include <SDL2/SDL.h>

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

struct WindowDesc {
    const char* title = "Moonquarry";
    WNDPROC procedure = nullptr;
    int width = 1024;
    int height = 768;
    bool fullScreen = false;
    int displayIndex = 0;
    // Full-screen mode; 0 refresh rate means the display's default.
    int refreshRate = 0;
};

// Whether SDL's video subsystem can be used (a display exists). Initialises it on first call.
bool videoAvailable();
// Whether a display the user can see is there: SDL's video starts on a display server
// and reports a display (without a server SDL falls back to its offscreen driver,
// which counts only when SDL_VIDEODRIVER asks for it).
bool displayPresent();

// Creates an SDL window with an OpenGL drawable; nullptr when it cannot be created.
HWND createWindow(const WindowDesc& desc);
void DestroyWindow(HWND window);
SDL_Window* sdlWindow(HWND window);
WNDPROC windowProcedure(HWND window);

// The message queue (one per program, main thread only).
bool PeekMessageA(MSG* message);
void TranslateMessage(const MSG* message);
LRESULT DispatchMessageA(const MSG* message);
void PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// Blocks until a message arrives; returns at the latest after a short timeout so
// that a lost device or a headless run is polled again.
void WaitMessage();
// Makes a WaitMessage that is waiting for the window's events return now; may be
// called from any thread.
void WakeMessageWait();
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void ShowCursor(bool show);
