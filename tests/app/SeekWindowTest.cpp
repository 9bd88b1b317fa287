// The seek keys in a real window on the OpenGL device (the test command runs under a
// virtual X server): key presses come through the window's messages to the loop, move
// its time a bar at a time, and F1 puts the status line over the picture. (Space, which
// would leave the loop waiting for the next message, is pressed in the loop tests.)
#include "app/Display.h"
#include "app/MainLoop.h"
#include "app/SeekKeys.h"
#include "app/StatusLine.h"
#include "gfx/gl/GlDevice.h"
#include "gpu/StateBlock.h"
#include "platform/Window.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// Draws nothing but a grey picture; remembers where it was sought.
class GreyTimeline final : public Timeline {
public:
    explicit GreyTimeline(IDirect3DDevice8*& device)
        : device_(device)
    {
    }
    bool finished() const override { return false; }
    void runDueEvents(std::int32_t) override { }
    void drawSlots(std::int32_t) override
    {
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF404040, 1.0f, 0);
    }
    void releaseEffectResources() override { }
    void seek(std::int32_t t, FrameScope&) override { sought.push_back(t); }

    std::vector<std::int32_t> sought;

private:
    IDirect3DDevice8*& device_;
};

struct Rgb {
    int r, g, b;
};

class SeekWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!displayPresent())
            GTEST_SKIP() << "no display";
        display.setOptions(DisplayOptions { .windowed = true, .windowWidth = 480, .windowHeight = 270 });
        display.setSettingsChooser([](IDirect3D8& direct3d, DisplaySettings& settings) {
            collectValidModes(direct3d, settings);
            if (settings.validModes.empty())
                return false;
            settings.mode = settings.validModes.front();
            return true;
        });
        ASSERT_TRUE(display.open());
        device = display.device();
        clock.setCounter(DemoClock::Counter { [this] { return ticks; }, [] { return std::int64_t(1000); } });
        clock.start();
    }
    void TearDown() override { StateBlockRegistry::instance().releaseAll(); }

    void press(SDL_Keycode key)
    {
        SDL_Event event {};
        event.type = SDL_KEYDOWN;
        event.key.windowID = SDL_GetWindowID(sdlWindow(display.window));
        event.key.keysym.sym = key;
        SDL_PushEvent(&event);
    }
    // The brightest pixel of the top rows of the last frame shown.
    Rgb brightestAtTheTop() const
    {
        Rgb best { 0, 0, 0 };
        for (UINT y = 0; y < 30 && y < height; ++y)
            for (UINT x = 0; x < width; ++x) {
                const std::uint8_t* p = &pixels[(std::size_t(y) * width + x) * 4];
                if (p[0] + p[1] + p[2] > best.r + best.g + best.b)
                    best = Rgb { p[0], p[1], p[2] };
            }
        return best;
    }

    Display display;
    IDirect3DDevice8* device = nullptr;
    std::int64_t ticks = 0;
    DemoClock clock;
    std::vector<std::uint8_t> pixels;
    UINT width = 0, height = 0;
};

} // namespace

TEST_F(SeekWindowTest, KeysMoveTheTimeAndF1ShowsTheStatusLine)
{
    GreyTimeline timeline(device);
    StatusLine statusLine(display.context());
    std::optional<SeekKeys> keys;
    const std::int32_t barMs = 2000;
    FrameHooks hooks;
    hooks.keyDown = [&](WPARAM key) { return keys->keyDown(key); };
    hooks.drawOverlay = [&](std::int32_t t) {
        statusLine.draw(nullptr, { keys->statusShown() ? statusLineText(t, barMs, 60, nullptr) : "" }, "");
    };
    hooks.framePresented
        = [&](std::int32_t) { ASSERT_TRUE(gl::readBackBuffer(device, pixels, width, height)); };
    PlatformMessagePump messages;
    MainLoop loop(clock, messages, timeline, device, display.presentParameters(), display.forceRedraw, hooks);
    keys.emplace(loop, SeekKeys::Demo { [&] { return barMs; }, [] { return 60000; } });

    ticks = 9000;
    loop.iterate();
    ASSERT_EQ(loop.lastDrawTime(), 9000);
    // Without the status line the top of the picture is the black of the cleared screen.
    const Rgb before = brightestAtTheTop();
    EXPECT_LT(before.r + before.g + before.b, 30);

    const struct {
        SDL_Keycode key;
        std::int32_t time;
    } presses[] = { { SDLK_RIGHT, 11000 }, { SDLK_RIGHT, 13000 }, { SDLK_LEFT, 11000 }, { SDLK_HOME, 0 } };
    for (const auto& p : presses) {
        SCOPED_TRACE(p.time);
        press(p.key);
        loop.iterate();
        EXPECT_EQ(loop.lastDrawTime(), p.time);
        EXPECT_EQ(clock.now(), p.time);
        ASSERT_FALSE(timeline.sought.empty());
        EXPECT_EQ(timeline.sought.back(), p.time);
    }

    // F1: white letters on a dark band at the top; F1 again takes them away.
    press(SDLK_F1);
    loop.iterate();
    EXPECT_TRUE(keys->statusShown());
    const Rgb shown = brightestAtTheTop();
    EXPECT_GT(shown.r, 200);
    EXPECT_GT(shown.g, 200);
    EXPECT_GT(shown.b, 200);
    press(SDLK_F1);
    loop.iterate();
    const Rgb hidden = brightestAtTheTop();
    EXPECT_LT(hidden.r + hidden.g + hidden.b, 30);
}
