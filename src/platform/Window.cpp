// SDL2 windows and the message queue.
#include "platform/Window.h"

#include <deque>

// Turns SDL events into Windows-style messages and hands them to a window procedure. PeekMessageA
// drains SDL's events into one queue and takes the front message; the main loop may then pass it
// to TranslateMessage and must do so before DispatchMessageA, which calls the procedure stored
// with the window. Translated events are addressed to the window created last, while a quit
// request is a separate flag that is reported once the queue is empty. The queue, the flag and the
// window pointer are plain shared state without a lock, so they belong to one thread.
struct HWND__ {
    SDL_Window* sdl = nullptr;
    WNDPROC procedure = nullptr;
};

namespace {

// The queue is a local static, built on the first call, so it exists even if something posts a
// message while other globals are still being constructed.
std::deque<MSG>& queue()
{
    static std::deque<MSG> messages;
    return messages;
}

// Kept outside the queue so that messages already waiting are delivered before WM_QUIT.
bool quitPosted = false;
int quitCode = 0;
HWND mainWindow = nullptr;

// The keys the player reacts to, as virtual-key codes; 0 for the others.
WPARAM virtualKey(SDL_Keycode key)
{
    switch (key) {
    case SDLK_PAUSE:
        return VK_PAUSE;
    case SDLK_ESCAPE:
        return VK_ESCAPE;
    case SDLK_SPACE:
        return VK_SPACE;
    case SDLK_HOME:
        return VK_HOME;
    case SDLK_LEFT:
        return VK_LEFT;
    case SDLK_RIGHT:
        return VK_RIGHT;
    case SDLK_F1:
        return VK_F1;
    default:
        return 0;
    }
}

// Translates one SDL event into the messages the window procedure would get.
void translateEvent(const SDL_Event& event)
{
    // The window is read when the event is translated. With no window the message carries a null
    // handle, and DispatchMessageA then answers 0 without calling anything.
    auto post = [](UINT message, WPARAM wParam, LPARAM lParam) { queue().push_back(MSG { mainWindow, message, wParam, lParam }); };
    switch (event.type) {
    case SDL_KEYDOWN:
        // A result of 0 means the key has no code here, and the event is dropped.
        if (const WPARAM key = virtualKey(event.key.keysym.sym))
            post(WM_KEYDOWN, key, 0);
        break;
    case SDL_MOUSEBUTTONUP:
        // The position is packed as Windows does it, x in the low 16 bits and y above: x 100 and y
        // 50 give 3276900.
        if (event.button.button == SDL_BUTTON_LEFT)
            post(WM_LBUTTONUP, 0, LPARAM(event.button.x) | (LPARAM(event.button.y) << 16));
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT)
            post(WM_LBUTTONDOWN, 0, LPARAM(event.button.x) | (LPARAM(event.button.y) << 16));
        break;
    case SDL_QUIT:
        // Also Ctrl+C or a termination signal: without a window (headless) nobody
        // would take a WM_CLOSE, so the program quits straight away.
        if (mainWindow)
            post(WM_CLOSE, 0, 0);
        else
            PostQuitMessage(0);
        break;
    case SDL_WINDOWEVENT:
        // A close request takes two steps: the procedure sees WM_SYSCOMMAND first and can swallow
        // it, or pass it to DefWindowProcA, which posts WM_CLOSE.
        if (event.window.event == SDL_WINDOWEVENT_CLOSE)
            post(WM_SYSCOMMAND, SC_CLOSE, 0);
        else if (event.window.event == SDL_WINDOWEVENT_EXPOSED)
            post(WM_PAINT, 0, 0);
        break;
    default:
        break;
    }
}

void pumpSdl()
{
    // Sound starts SDL's events too; they carry the quit request of a signal.
    if (!SDL_WasInit(SDL_INIT_VIDEO | SDL_INIT_EVENTS))
        return;
    SDL_Event event;
    while (SDL_PollEvent(&event))
        translateEvent(event);
}

}

bool videoAvailable()
{
    // The lambda runs once and its answer is kept for the life of the program, so a failed start
    // of the video subsystem is not tried again.
    static const bool available = [] {
        if (SDL_WasInit(SDL_INIT_VIDEO))
            return true;
        // A driver named in the environment skips the test for a display server, which lets a
        // driver that needs none start.
        const char* driver = SDL_getenv("SDL_VIDEODRIVER");
        if (!driver && !SDL_getenv("DISPLAY") && !SDL_getenv("WAYLAND_DISPLAY"))
            return false;
        return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    }();
    return available;
}

bool displayPresent()
{
    if (!videoAvailable())
        return false;
    // Where no display server answers, SDL falls back to a driver that shows nothing.
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool chosen = SDL_getenv("SDL_VIDEODRIVER") != nullptr;
    if (!chosen && driver && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0))
        return false;
    return SDL_GetNumVideoDisplays() > 0;
}

HWND createWindow(const WindowDesc& desc)
{
    if (!videoAvailable())
        return nullptr;
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN;
    if (desc.fullScreen)
        flags |= SDL_WINDOW_FULLSCREEN;
    const int position = SDL_WINDOWPOS_CENTERED_DISPLAY(desc.displayIndex);
    SDL_Window* sdl = SDL_CreateWindow(desc.title, position, position, desc.width, desc.height, flags);
    if (!sdl)
        return nullptr;
    if (desc.fullScreen) {
        SDL_DisplayMode mode {};
        mode.w = desc.width;
        mode.h = desc.height;
        mode.refresh_rate = desc.refreshRate;
        // SDL returns null when no mode of the display is large enough; the window then keeps the
        // mode SDL gave it.
        SDL_DisplayMode closest {};
        if (SDL_GetClosestDisplayMode(desc.displayIndex, &mode, &closest))
            SDL_SetWindowDisplayMode(sdl, &closest);
    }
    auto* window = new HWND__ { sdl, desc.procedure };
    // Set before the procedure runs, so that events pumped while it handles WM_CREATE already find
    // the new window.
    mainWindow = window;
    // WM_CREATE is a direct call, not a queued message: the procedure has finished with it before
    // the caller receives the handle. Its result is ignored.
    if (desc.procedure)
        desc.procedure(window, WM_CREATE, 0, 0);
    return window;
}

void DestroyWindow(HWND window)
{
    if (!window)
        return;
    if (mainWindow == window)
        mainWindow = nullptr;
    SDL_DestroyWindow(window->sdl);
    delete window;
}

SDL_Window* sdlWindow(HWND window) { return window ? window->sdl : nullptr; }

WNDPROC windowProcedure(HWND window) { return window ? window->procedure : nullptr; }

bool PeekMessageA(MSG* message)
{
    pumpSdl();
    if (!queue().empty()) {
        *message = queue().front();
        queue().pop_front();
        return true;
    }
    if (quitPosted) {
        // Cleared on delivery, so one PostQuitMessage yields one WM_QUIT.
        quitPosted = false;
        *message = MSG { nullptr, WM_QUIT, WPARAM(quitCode), 0 };
        return true;
    }
    return false;
}

// The key message has already left the queue, so putting the character at the front makes it the
// next one read, ahead of later input.
void TranslateMessage(const MSG* message)
{
    // As on Windows, a key that produces a character posts WM_CHAR after its WM_KEYDOWN.
    if (message->message == WM_KEYDOWN && message->wParam == VK_ESCAPE)
        queue().push_front(MSG { message->hwnd, WM_CHAR, 27, 0 });
}

LRESULT DispatchMessageA(const MSG* message)
{
    if (message->hwnd && message->hwnd->procedure)
        return message->hwnd->procedure(message->hwnd, message->message, message->wParam, message->lParam);
    return 0;
}

void PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    queue().push_back(MSG { window, message, wParam, lParam });
}

void PostQuitMessage(int exitCode)
{
    quitPosted = true;
    quitCode = exitCode;
}

void WaitMessage()
{
    if (!queue().empty() || quitPosted)
        return;
    // SDL removes the event it returns from its own queue, so it must be translated here or it
    // would be lost. The wait lasts at most 50 ms.
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, 50))
            translateEvent(event);
        return;
    }
    // Without video there is no event to wait for here; the sleep keeps a polling loop from
    // spinning.
    SDL_Delay(50);
}

void WakeMessageWait()
{
    // An event of no kind the queue translates: it only ends the wait.
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
        SDL_Event event {};
        event.type = SDL_USEREVENT;
        SDL_PushEvent(&event);
    }
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Posted rather than called, so the procedure gets WM_CLOSE on a later turn of the message
    // loop.
    if (message == WM_SYSCOMMAND && wParam == SC_CLOSE)
        PostMessageA(window, WM_CLOSE, 0, 0);
    return 0;
}

void ShowCursor(bool show)
{
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}
