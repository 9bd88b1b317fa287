// SDL events reach the window procedure as the messages it handles (needs a display:
// the test command runs under a virtual X server).
#include "platform/Window.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Shared with the window procedure, which as a plain function cannot reach the fixture. SetUp
// empties it after the creation messages have been drained, so a test finds here just what its own
// events caused.
std::vector<MSG> received;

// Records a message before handing it on, because the default processing can produce further ones:
// the WM_CLOSE that follows SC_CLOSE is recorded after the message that caused it.
LRESULT recordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    received.push_back(MSG { window, message, wParam, lParam });
    return DefWindowProcA(window, message, wParam, lParam);
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!videoAvailable())
            GTEST_SKIP() << "no display";
        WindowDesc desc;
        desc.procedure = &recordingProcedure;
        desc.width = 320;
        desc.height = 200;
        window = createWindow(desc);
        ASSERT_NE(window, nullptr);
        drain();
        received.clear();
    }
    // Runs after a skipped or failed SetUp too, when window is still null.
    void TearDown() override { DestroyWindow(window); }

    // Pumps like the main loop; true when WM_QUIT came.
    bool drain()
    {
        bool quit = false;
        MSG message;
        while (PeekMessageA(&message)) {
            // WM_QUIT is noted and not dispatched, and the loop goes on until nothing is pending,
            // so no message is left over for the next step of a test.
            if (message.message == WM_QUIT) {
                quit = true;
                continue;
            }
            // On Windows this call makes the WM_CHAR of a key press; the Escape test depends on it
            // for character 27.
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        return quit;
    }
    void pushKey(SDL_Keycode key)
    {
        SDL_Event event {};
        event.type = SDL_KEYDOWN;
        // The event names its window by SDL's ID, which is how one event among several windows
        // finds its handle.
        event.key.windowID = SDL_GetWindowID(sdlWindow(window));
        event.key.keysym.sym = key;
        SDL_PushEvent(&event);
    }
    void pushButton(Uint32 type)
    {
        SDL_Event event {};
        event.type = type;
        event.button.windowID = SDL_GetWindowID(sdlWindow(window));
        event.button.button = SDL_BUTTON_LEFT;
        event.button.x = 10;
        event.button.y = 20;
        SDL_PushEvent(&event);
    }
    void pushWindowEvent(Uint8 what)
    {
        SDL_Event event {};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = SDL_GetWindowID(sdlWindow(window));
        event.window.event = what;
        SDL_PushEvent(&event);
    }
    // Looks through everything recorded, whatever the order and the lParam; tests that care for
    // either index the vector directly.
    bool got(UINT message, WPARAM wParam) const
    {
        for (const MSG& m : received)
            if (m.message == message && m.wParam == wParam)
                return true;
        return false;
    }

    HWND window = nullptr;
};

}

TEST_F(WindowTest, EscapeBecomesKeyDownThenCharacter27)
{
    pushKey(SDLK_ESCAPE);
    drain();
    ASSERT_GE(received.size(), 2u);
    EXPECT_TRUE(got(WM_KEYDOWN, VK_ESCAPE));
    EXPECT_TRUE(got(WM_CHAR, 27));
}

TEST_F(WindowTest, PauseKeyArrivesAsKeyDown)
{
    pushKey(SDLK_PAUSE);
    drain();
    EXPECT_TRUE(got(WM_KEYDOWN, VK_PAUSE));
    EXPECT_FALSE(got(WM_CHAR, 27));
}

TEST_F(WindowTest, LeftButtonPressAndReleaseKeepTheirOrderAndPosition)
{
    pushButton(SDL_MOUSEBUTTONDOWN);
    pushButton(SDL_MOUSEBUTTONUP);
    drain();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].message, WM_LBUTTONDOWN);
    EXPECT_EQ(received[1].message, WM_LBUTTONUP);
    // x lies in the low word and y in the high one: 10 + 20 * 65536 = 1310730.
    EXPECT_EQ(received[1].lParam, LPARAM(10) | (LPARAM(20) << 16));
}

TEST_F(WindowTest, CloseRequestBecomesCloseAndExposeBecomesPaint)
{
    pushWindowEvent(SDL_WINDOWEVENT_CLOSE);
    pushWindowEvent(SDL_WINDOWEVENT_EXPOSED);
    drain();
    EXPECT_TRUE(got(WM_SYSCOMMAND, SC_CLOSE));
    EXPECT_TRUE(got(WM_CLOSE, 0)); // the default processing of SC_CLOSE
    EXPECT_TRUE(got(WM_PAINT, 0));
}

TEST_F(WindowTest, QuitMessageComesAfterThePendingMessages)
{
    pushKey(SDLK_PAUSE);
    // The key is still an unread SDL event at this point, so the quit message has to wait for it.
    // Nothing is translated or dispatched below, hence no WM_CHAR comes between the two.
    PostQuitMessage(0);
    MSG message;
    ASSERT_TRUE(PeekMessageA(&message));
    EXPECT_EQ(message.message, UINT(WM_KEYDOWN));
    ASSERT_TRUE(PeekMessageA(&message));
    EXPECT_EQ(message.message, UINT(WM_QUIT));
    EXPECT_FALSE(PeekMessageA(&message));
}

TEST_F(WindowTest, QuitRequestWithAWindowAsksTheWindowToClose)
{
    SDL_Event event {};
    event.type = SDL_QUIT;
    SDL_PushEvent(&event);
    // False means that no WM_QUIT came: with a window open the request reaches its procedure as
    // WM_CLOSE instead.
    EXPECT_FALSE(drain());
    EXPECT_TRUE(got(WM_CLOSE, 0));
}

// Headless there is no window, only the events that sound starts; Ctrl+C or a
// termination signal arrives as SDL's quit request and must end the loop.
TEST(WindowlessMessages, QuitRequestWithoutAWindowPostsTheQuitMessage)
{
    // Without the fixture nothing has started SDL, so the test starts the event subsystem itself
    // and pairs it with the quit call at its end.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    SDL_Event event {};
    event.type = SDL_QUIT;
    SDL_PushEvent(&event);
    MSG message;
    ASSERT_TRUE(PeekMessageA(&message));
    EXPECT_EQ(message.message, UINT(WM_QUIT));
    EXPECT_FALSE(PeekMessageA(&message));
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}
