// The end of a demo played live: the clock and the music stop just before the end, the
// last frame stays, and a jump plays again; without it the loop ends as before.
#include "app/MainLoop.h"
#include "gfx/ComPtr.h"
#include "gfx/recording/RecordingDevice.h"
#include "gfx/recording/RecordingDirect3D.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class CountingPump final : public MessagePump {
public:
    bool quitPosted = false;
    int waits = 0;
    bool peek(MSG&) override { return false; }
    void dispatch(const MSG&) override { }
    void postQuit() override { quitPosted = true; }
    void waitMessage() override { ++waits; }
    void sleep(DWORD) override { }
};

// A timeline that shows something until `end` and notes the times it draws.
class EndingTimeline final : public Timeline {
public:
    explicit EndingTimeline(std::int32_t end)
        : end_(end)
    {
    }
    bool finished() const override { return reached_ >= end_; }
    void runDueEvents(std::int32_t t) override { reached_ = std::max(reached_, t); }
    void drawSlots(std::int32_t t) override { drawn.push_back(t); }
    void releaseEffectResources() override { }
    void seek(std::int32_t t, FrameScope&) override { reached_ = t; }
    std::vector<std::int32_t> drawn;

private:
    std::int32_t end_;
    std::int32_t reached_ = 0;
};

class LiveEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        direct3d = recording::createRecordingDirect3D();
        parameters.BackBufferWidth = 64;
        parameters.BackBufferHeight = 64;
        parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
        parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
        D3DPRESENT_PARAMETERS wanted = parameters;
        IDirect3DDevice8* created = nullptr;
        ASSERT_EQ(direct3d->CreateDevice(
                      0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &wanted, &created),
            D3D_OK);
        device.attach(created);
        clock.setCounter(DemoClock::Counter { [this] { return ticks; }, [] { return std::int64_t(1000); } });
        clock.start();
        hooks.setMusicPaused = [this](bool paused) { music.push_back(paused); };
    }

    ComPtr<recording::RecordingDirect3D> direct3d;
    ComPtr<IDirect3DDevice8> device;
    D3DPRESENT_PARAMETERS parameters {};
    std::int64_t ticks = 0;
    DemoClock clock;
    CountingPump pump;
    bool forceRedraw = false;
    FrameHooks hooks;
    std::vector<bool> music; // each pause (true) and resume (false) of the music
};

} // namespace

TEST_F(LiveEndTest, AHeldEndKeepsTheLastFrameUntilAJumpPlaysAgain)
{
    EndingTimeline timeline(1000);
    MainLoop loop(clock, pump, timeline, device.get(), parameters, forceRedraw, hooks);
    loop.setQuitAtEnd(false);
    loop.holdAtEnd([] { return 1000; });

    for (const std::int64_t at : { 400, 1700, 2500, 9000 }) {
        ticks = at;
        loop.iterate();
    }
    // The frame just before the end was drawn once and stays; the clock and the music stopped.
    EXPECT_EQ(timeline.drawn, (std::vector<std::int32_t> { 400, 999 }));
    EXPECT_TRUE(loop.heldAtEnd());
    EXPECT_TRUE(clock.paused());
    EXPECT_EQ(clock.now(), 999);
    EXPECT_EQ(music, std::vector<bool> { true });
    EXPECT_EQ(pump.waits, 2);
    EXPECT_FALSE(pump.quitPosted);

    // Home: from the start again, the music with it.
    loop.jumpTo(0);
    EXPECT_FALSE(loop.heldAtEnd());
    EXPECT_FALSE(clock.paused());
    EXPECT_EQ(music, (std::vector<bool> { true, false }));
    ticks += 250;
    loop.iterate();
    EXPECT_EQ(timeline.drawn.back(), 250);

    // Played through to the end again, it stops there again.
    ticks += 5000;
    loop.iterate();
    EXPECT_EQ(timeline.drawn.back(), 999);
    EXPECT_TRUE(loop.heldAtEnd());
}

TEST_F(LiveEndTest, WithoutAHeldEndTheLoopEndsAtTheEnd)
{
    EndingTimeline timeline(1000);
    MainLoop loop(clock, pump, timeline, device.get(), parameters, forceRedraw, hooks);
    for (const std::int64_t at : { 400, 1700 }) {
        ticks = at;
        loop.iterate();
    }
    EXPECT_EQ(timeline.drawn, (std::vector<std::int32_t> { 400, 1700 }));
    loop.iterate();
    EXPECT_TRUE(pump.quitPosted);
    EXPECT_FALSE(clock.paused());
    EXPECT_TRUE(music.empty());
}
