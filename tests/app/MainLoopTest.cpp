// The timeline loop on a fake clock, scripted messages and the recording device.
#include "app/MainLoop.h"
#include "app/ScriptTimeline.h"
#include "app/SeekKeys.h"
#include "effects/EffectRegistry.h"
#include "gfx/ComPtr.h"
#include "gfx/recording/RecordingDevice.h"
#include "gfx/recording/RecordingDirect3D.h"

#include "RenderFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// One list written by events, effects and hooks alike, so that a test can check the order between
// them and not just that each was called.
struct Journal {
    std::vector<std::string> lines;
    void add(std::string line) { lines.push_back(std::move(line)); }
};

// Messages handed out one iteration at a time; the waits are counted.
class ScriptedPump final : public MessagePump {
public:
    std::deque<MSG> pending;
    bool quitPosted = false;
    int waits = 0;
    int sleeps = 0;
    int dispatched = 0;

    // Queued messages come before a posted quit, as on Windows, where WM_QUIT waits until the
    // queue is empty. The flag is cleared when the quit is handed out, so one postQuit() gives one
    // WM_QUIT.
    bool peek(MSG& message) override
    {
        if (!pending.empty()) {
            message = pending.front();
            pending.pop_front();
            return true;
        }
        if (quitPosted) {
            quitPosted = false;
            message = MSG { nullptr, WM_QUIT, 0, 0 };
            return true;
        }
        return false;
    }
    // Counts the messages the loop passes on; a key taken by the keyDown hook must not show up
    // here.
    void dispatch(const MSG&) override { ++dispatched; }
    void postQuit() override { quitPosted = true; }
    void waitMessage() override { ++waits; }
    void sleep(DWORD) override { ++sleeps; }
    // The key waits in the queue until the next iterate(). Several presses before it are taken in
    // that one iteration.
    void press(WPARAM key) { pending.push_back(MSG { nullptr, WM_KEYDOWN, key, 0 }); }
};

// Leaves a line when it runs. It keeps no state of its own, so a timeline that starts again can
// run it again.
class NoteEvent final : public ScriptEvent {
public:
    NoteEvent(std::int32_t time, std::string name, Journal& journal)
        : ScriptEvent(time)
        , name_(std::move(name))
        , journal_(journal)
    {
    }
    void execute() override { journal_.add("run " + name_); }

private:
    std::string name_;
    Journal& journal_;
};

// Notes its draws and releases instead of touching the device, so the calls in the device's log
// are the loop's own. The local time counts from the effect's start and is negative before it.
class NoteEffect final : public Effect {
public:
    NoteEffect(std::string name, Journal& journal)
        : name_(std::move(name))
        , journal_(journal)
    {
    }
    void draw(const RenderContext&, std::int32_t localTime) override
    {
        journal_.add("draw " + name_ + " " + std::to_string(localTime));
    }
    void releaseResources() override { journal_.add("release " + name_); }

private:
    std::string name_;
    Journal& journal_;
};

// The way to hand the journal and the name to NoteFactory::create(), whose arguments are fixed and
// whose factory is const. start() sets both right before each creation.
Journal* noteJournal = nullptr;
std::string noteName;

// Ignores the script arguments; each effect takes the name that is set at the moment of the call.
class NoteFactory final : public EffectFactory {
public:
    std::unique_ptr<Effect> create(const ScriptArgumentList&, const EffectLoadContext&) const override
    {
        return std::make_unique<NoteEffect>(noteName, *noteJournal);
    }
};
// At namespace scope, so it outlives each fixture that registers it.
const NoteFactory noteFactory;

// Stands in for a script's start command: running it puts the effect into its slot. It only refers
// to the effect, which the fixture's `effects` owns.
class StartNoteEvent final : public ScriptEvent {
public:
    StartNoteEvent(std::int32_t time, ActiveEffectList& slots, std::size_t slot, Effect& effect)
        : ScriptEvent(time)
        , slots_(slots)
        , slot_(slot)
        , effect_(effect)
    {
    }
    void execute() override
    {
        slots_[slot_].effect = &effect_;
        slots_[slot_].active = true;
    }

private:
    ActiveEffectList& slots_;
    std::size_t slot_;
    Effect& effect_;
};

// Joins a real ScriptTimeline to a fake clock, pump and recording device. A test fills the script
// first, then makes its loop, moves `ticks` and reads the journal.
class MainLoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        direct3d = recording::createRecordingDirect3D();
        D3DPRESENT_PARAMETERS parameters {};
        parameters.BackBufferWidth = 640;
        parameters.BackBufferHeight = 480;
        parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
        parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
        parameters.EnableAutoDepthStencil = TRUE;
        parameters.AutoDepthStencilFormat = D3DFMT_D24X8;
        // Copied before CreateDevice can write to the local structure, as the loop is given these
        // parameters later.
        presentParameters = parameters;
        IDirect3DDevice8* created = nullptr;
        ASSERT_EQ(direct3d->CreateDevice(
                      0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, &created),
            D3D_OK);
        device.attach(created);
        profile.presentParameters = presentParameters;
        // The order matters: the render context refers to the targets and the timeline refers to
        // the render context. Each is an optional because it needs the device made above.
        targets.emplace(DeviceContext { *device, profile }, std::span<const std::uint8_t> {});
        render.emplace(DeviceContext { *device, profile }, *targets);
        timeline.emplace(events, slots, *render);
        clock.setCounter(DemoClock::Counter { [this] { return ticks; }, [] { return std::int64_t(1000); } });
        clock.start();
    }

    MainLoop makeLoop()
    {
        FrameHooks hooks;
        // The hooks write to the journal; the two for the targets also do the real work. They
        // capture the fixture by `this`, so it must outlive the loop.
        hooks.beginFrame = [this] { journal.add("beginFrame"); };
        hooks.setMusicPaused
            = [this](bool paused) { journal.add(paused ? "music paused" : "music resumed"); };
        // The targets hold the back buffer, which a reset needs back.
        hooks.releaseTargets = [this] {
            journal.add("release targets");
            targets->releaseAll();
        };
        hooks.releaseShadowMaps = [this] { journal.add("release shadow maps"); };
        hooks.releaseStateBlocks = [this] { journal.add("release state blocks"); };
        hooks.restoreTargets = [this] {
            journal.add("restore targets");
            targets->restore();
        };
        hooks.restoreShadowMaps = [this] { journal.add("restore shadow maps"); };
        hooks.framePresented = [this](std::int32_t t) { journal.add("frame " + std::to_string(t)); };
        hooks.frameSkipped = [this](std::int32_t t) { journal.add("skipped " + std::to_string(t)); };
        hooks.seekMusic = [this](std::int32_t t) { journal.add("music at " + std::to_string(t)); };
        // Checked when the loop is made, so a test has to set `keys` before calling makeLoop().
        // The function itself is looked up anew on each key press.
        if (keys)
            hooks.keyDown = [this](WPARAM key) { return keys(key); };
        return MainLoop(clock, pump, *timeline, device.get(), presentParameters, forceRedraw, hooks);
    }

    void TearDown() override
    {
        // The events go first because start events refer to the effects. The registry then forgets
        // each effect while it still exists, since the vector destroys them only with the fixture.
        events.clear();
        for (auto& effect : effects)
            EffectRegistry::instance().forget(effect.get());
    }

    recording::RecordingDevice& recorder() { return *direct3d->lastDevice(); }
    void addNote(std::int32_t time, const std::string& name)
    {
        events.append(std::make_unique<NoteEvent>(time, name, journal));
    }
    // Effects are made through the registry, so that a device reset reaches them.
    Effect& start(std::int32_t time, std::size_t slot, const std::string& name, std::int32_t startTime,
        std::int32_t endTime)
    {
        // create() reads both globals, so they must be set before createEffect() below.
        noteJournal = &journal;
        noteName = name;
        EffectRegistry::instance().registerFactory("TestNote", noteFactory);
        effects.push_back(EffectRegistry::instance().createEffect("TestNote", startTime, endTime, 0, {}));
        events.append(std::make_unique<StartNoteEvent>(time, slots, slot, *effects.back()));
        // The effect lives on the heap, so the reference stays good when the vector grows.
        return *effects.back();
    }
    // Hands over the lines since the last call and starts afresh. The clear() is needed because a
    // moved-from vector has no promised content.
    std::vector<std::string> take()
    {
        auto lines = std::move(journal.lines);
        journal.lines.clear();
        return lines;
    }

    ComPtr<recording::RecordingDirect3D> direct3d;
    ComPtr<IDirect3DDevice8> device;
    D3DPRESENT_PARAMETERS presentParameters {};
    // Not zero, so that demo time, which counts from clock.start(), cannot be mistaken for the raw
    // counter: the first frame is still at 0.
    std::int64_t ticks = 50000; // 1 tick per ms
    DemoClock clock;
    ScriptedPump pump;
    Journal journal;
    ScriptEventList events;
    ActiveEffectList slots;
    std::vector<std::unique_ptr<Effect>> effects;
    DeviceProfile profile;
    std::optional<TargetTable> targets;
    std::optional<TestRenderContext> render;
    std::optional<ScriptTimeline> timeline;
    // The loop sees this very variable, so a test can ask for a redraw and see the request
    // cleared.
    bool forceRedraw = false;
    // The keys the loop does not handle itself.
    std::function<bool(WPARAM)> keys;
};

using Lines = std::vector<std::string>;

// Even a script with nothing in it gets one frame at 0. The first iterate() still returns true,
// the second takes the quit and returns false without presenting again.
TEST_F(MainLoopTest, EmptyScriptQuitsAfterTheFirstIteration)
{
    MainLoop loop = makeLoop();
    EXPECT_TRUE(loop.iterate());
    EXPECT_EQ(take(), (Lines { "beginFrame", "frame 0" }));
    EXPECT_FALSE(loop.iterate());
    EXPECT_EQ(recorder().presentCount(), 1u);
}

TEST_F(MainLoopTest, DueEventsRunInListOrderBeforeTheFrameAndNeverSkipAhead)
{
    addNote(0, "a");
    addNote(0, "b");
    addNote(100, "c");
    addNote(50, "d"); // listed after c: waits for it
    addNote(200, "e");
    MainLoop loop = makeLoop();
    loop.iterate();
    EXPECT_EQ(take(), (Lines { "run a", "run b", "beginFrame", "frame 0" }));
    // At 60 the event d, due at 50, is late already but stands behind c, which is due at 100. The
    // list is worked through from the front and stops at the first event not yet due.
    ticks += 60;
    loop.iterate();
    EXPECT_EQ(take(), (Lines { "beginFrame", "frame 60" }));
    // At 100 c runs, and d runs right after it in the same iteration.
    ticks += 40;
    loop.iterate();
    EXPECT_EQ(take(), (Lines { "run c", "run d", "beginFrame", "frame 100" }));
    ticks += 150;
    loop.iterate();
    EXPECT_EQ(take(), (Lines { "run e", "beginFrame", "frame 250" }));
    // The iteration after the last event posts the quit; the next one takes it.
    EXPECT_TRUE(loop.iterate());
    EXPECT_FALSE(loop.iterate());
}

TEST_F(MainLoopTest, UnchangedTimeDrawsNothingAndSleepsOrWaitsWhenPaused)
{
    start(0, 0, "x", 0, 10000);
    MainLoop loop = makeLoop();
    loop.iterate();
    take();
    // The same tick again: with no new time there is no frame, and the loop sleeps rather than
    // spins.
    loop.iterate();
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(pump.sleeps, 1);
    EXPECT_EQ(pump.waits, 0);
    // A repaint request draws the same time again.
    forceRedraw = true;
    loop.iterate();
    EXPECT_EQ(take(), (Lines { "beginFrame", "draw x 0", "frame 0" }));
    EXPECT_FALSE(forceRedraw);
    pump.press(VK_PAUSE);
    // Time has moved on to 500 when the key is taken, yet no frame is drawn. A paused loop waits
    // for a message instead.
    ticks += 500;
    loop.iterate();
    EXPECT_EQ(take(), (Lines { "music paused" }));
    EXPECT_EQ(pump.waits, 1);
}

TEST_F(MainLoopTest, PauseTwiceWithoutTimePassingKeepsTheTimeAndTheMusicPosition)
{
    start(0, 0, "x", 0, 10000);
    MainLoop loop = makeLoop();
    ticks += 300;
    loop.iterate();
    take();
    // Both presses are taken in one iteration at the same tick, so the pause lasts no time. No
    // "music at" line follows, which means the music was resumed where it was and not sought, and
    // 300 is not drawn twice.
    pump.press(VK_PAUSE);
    pump.press(VK_PAUSE);
    loop.iterate();
    EXPECT_EQ(take(), (Lines { "music paused", "music resumed" }));
    EXPECT_EQ(clock.now(), 300);
    EXPECT_EQ(pump.dispatched, 2); // the Pause key-downs are dispatched too
}

TEST_F(MainLoopTest, TimeNeverGoesBackWhenTheClockIsPulledBack)
{
    addNote(400, "a");
    start(0, 0, "x", 0, 10000);
    MainLoop loop = makeLoop();
    ticks += 500;
    loop.iterate();
    EXPECT_EQ(take(), (Lines { "run a", "beginFrame", "draw x 500", "frame 500" }));
    // From 500 back to 300. Ten ticks later the clock says 310, which is before the last frame, so
    // nothing is drawn. After 200 more it says 510 and drawing goes on.
    clock.resync(300); // the music says 300: the clock moves back 200 ms
    ticks += 10;
    loop.iterate();
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(loop.lastDrawTime(), 500);
    ticks += 200;
    loop.iterate();
    EXPECT_EQ(take(), (Lines { "beginFrame", "draw x 510", "frame 510" }));
}

TEST_F(MainLoopTest, EffectsExpireAtTheirEndTimeAndFutureStartsDrawNegative)
{
    // The local time is the loop's time less the start time: 0 - 100 gives -100 and 500 - 100
    // gives 400.
    start(0, 3, "early", 100, 1000);
    start(0, 5, "over", 0, 500);
    MainLoop loop = makeLoop();
    loop.iterate();
    // Slot 5 is drawn before slot 3; a start time in the future gives a negative local time.
    EXPECT_EQ(take(), (Lines { "beginFrame", "draw over 0", "draw early -100", "frame 0" }));
    // The end time is exclusive: at exactly 500 "over" is released and not drawn once more. This
    // happens within the frame, so its release comes after "beginFrame".
    ticks += 500;
    loop.iterate();
    EXPECT_EQ(take(), (Lines { "beginFrame", "release over", "draw early 400", "frame 500" }));
    // Expiry empties the slot as well, so that no later frame touches the effect.
    EXPECT_FALSE(slots[5].active);
    EXPECT_EQ(slots[5].effect, nullptr);
}

TEST_F(MainLoopTest, HiddenSlotIsNeitherDrawnNorExpired)
{
    start(0, 1, "x", 0, 100);
    MainLoop loop = makeLoop();
    loop.iterate();
    take();
    // The effect's end time is 100. At 200 it is long over but hidden, so it stays active in its
    // slot; shown again at 201, it is released without being drawn.
    slots[1].visible = false;
    ticks += 200;
    loop.iterate();
    EXPECT_EQ(take(), (Lines { "beginFrame", "frame 200" }));
    EXPECT_TRUE(slots[1].active);
    slots[1].visible = true;
    ticks += 1;
    loop.iterate();
    EXPECT_EQ(take(), (Lines { "beginFrame", "release x", "frame 201" }));
}

TEST_F(MainLoopTest, LostDeviceDrawsNothingButEventsRunAndExpiryWaitsForTheNextFrame)
{
    start(0, 0, "x", 0, 100);
    addNote(50, "a");
    MainLoop loop = makeLoop();
    loop.iterate();
    take();
    // One answer for each of the three iterations below: lost, lost, and back again.
    recorder().scriptCooperativeLevel({ D3DERR_DEVICELOST, D3DERR_DEVICELOST, D3D_OK });
    ticks += 60;
    loop.iterate();
    EXPECT_EQ(take(), (Lines { "run a", "skipped 60" }));
    EXPECT_EQ(pump.waits, 1);
    // "x" ended at 100, but expiry is part of drawing. At 120 the frame is skipped and the effect
    // stays; the first frame that is drawn, at 121, releases it.
    ticks += 60;
    loop.iterate();
    EXPECT_EQ(take(), (Lines { "skipped 120" }));
    ticks += 1;
    loop.iterate();
    EXPECT_EQ(take(), (Lines { "beginFrame", "release x", "frame 121" }));
}

TEST_F(MainLoopTest, ResetReleasesInOrderAndRetriesAFailedReset)
{
    start(0, 0, "x", 0, 10000);
    MainLoop loop = makeLoop();
    loop.iterate();
    take();
    // The device can be reset, but the first Reset is made to fail. Direct3D 8 refuses a reset
    // while resources in the default pool are alive, so everything is released before each try.
    recorder().scriptCooperativeLevel({ D3DERR_DEVICENOTRESET });
    direct3d->log().failCall("Reset", D3DERR_INVALIDCALL, 1);
    ticks += 10;
    loop.iterate();
    // After a failed reset nothing is restored, as there is no usable device to restore it on.
    EXPECT_EQ(take(),
        (Lines {
            "release x", "release targets", "release shadow maps", "release state blocks", "skipped 10" }));
    ticks += 10;
    // The second try goes through all the releases again, which must therefore bear being called
    // twice in a row. Once it succeeds, targets and shadow maps come back, but this iteration
    // still shows nothing; drawing starts with the next one, at 30.
    loop.iterate();
    EXPECT_EQ(take(),
        (Lines { "release x", "release targets", "release shadow maps", "release state blocks",
            "restore targets", "restore shadow maps", "skipped 20" }));
    ticks += 10;
    loop.iterate();
    EXPECT_EQ(take(), (Lines { "beginFrame", "draw x 30", "frame 30" }));
    EXPECT_EQ(direct3d->log().count("Reset"), 2u);
}

TEST_F(MainLoopTest, FrameSetsDitherAndFilteringInsideTheScene)
{
    start(0, 0, "x", 0, 10000);
    // Only the filtering hook is set, and the loop is made here rather than by makeLoop(), so the
    // other hooks stay empty and the loop must do without them.
    FrameHooks hooks;
    std::vector<DWORD> stages;
    hooks.setStageFiltering = [&](DWORD stage, bool on) {
        EXPECT_TRUE(on);
        EXPECT_TRUE(recorder().inScene());
        stages.push_back(stage);
    };
    MainLoop loop(clock, pump, *timeline, device.get(), presentParameters, forceRedraw, hooks);
    // Drops the calls made while the device and the targets were set up, so that the log holds one
    // frame.
    direct3d->log().clear();
    loop.iterate();
    EXPECT_EQ(stages, (std::vector<DWORD> { 0, 1, 2 }));
    const auto names = direct3d->log().names();
    // The exact list of calls: one render state is set, between BeginScene and EndScene. The
    // filtering goes to the hook and the effect draws nothing on the device, so neither adds a
    // call.
    const Lines expected { "TestCooperativeLevel", "BeginScene", "SetRenderState", "EndScene", "Present" };
    EXPECT_EQ(names, expected);
    EXPECT_EQ(
        direct3d->log().callsNamed("SetRenderState")[0].arguments, (Lines { "D3DRS_DITHERENABLE", "1" }));
}

}

TEST_F(MainLoopTest, JumpsRebuildTheTimelineAndMoveTheClockAndTheMusicBothWays)
{
    start(0, 7, "x", 0, 100000);
    addNote(3000, "three");
    addNote(30000, "thirty");
    MainLoop loop = makeLoop();
    loop.iterate();
    take();

    // Forward: the events due before the time run before the music moves (the
    // catch-up passes over the frames twice: once to find the last frame that drew
    // into each off-screen target, once to run them).
    loop.jumpTo(20000);
    EXPECT_EQ(take(), (Lines { "run three", "run three", "music at 20000" }));
    EXPECT_EQ(clock.now(), 20000);
    loop.iterate();
    EXPECT_EQ(take(), (Lines { "beginFrame", "draw x 20000", "frame 20000" }));

    // Back: the timeline starts again from nothing, and the earlier frame is drawn,
    // though the loop never goes back by itself.
    loop.jumpTo(1000);
    // "three" is not run, since 1000 lies before its time.
    EXPECT_EQ(take(), (Lines { "music at 1000" }));
    ticks += 5;
    loop.iterate();
    EXPECT_EQ(take(), (Lines { "beginFrame", "draw x 1005", "frame 1005" }));
    // At 3005 "three" runs once more although it ran in the jump forward, because the jump back
    // put it ahead again.
    ticks += 2000;
    loop.iterate();
    EXPECT_EQ(take(), (Lines { "run three", "beginFrame", "draw x 3005", "frame 3005" }));
}

TEST_F(MainLoopTest, SeekKeysJumpABarStopAtTheEndsAndPause)
{
    start(0, 7, "x", 0, 10000);
    // The keys need the loop and the loop's hook needs the keys. The optional breaks the circle:
    // the lambda looks into it only on a key press, by which time it has been filled below. It
    // must not be pressed before then.
    std::optional<SeekKeys> seekKeys;
    keys = [&](WPARAM key) { return seekKeys->keyDown(key); };
    MainLoop loop = makeLoop();
    const std::int32_t barMs = 2000, lengthMs = 10000;
    seekKeys.emplace(loop, SeekKeys::Demo { [&] { return barMs; }, [&] { return lengthMs; } });
    ticks += 5000;
    loop.iterate();
    take();

    // The presses follow on from each other, starting at 5000 with a bar of 2000: 7000, 5000,
    // 3000, 0, 0, 2000, 4000, 6000, 8000. One more bar would be 10000, the length itself, so the
    // last press changes nothing. Left at 0 still counts as a jump and draws 0 again.
    const struct {
        WPARAM key;
        std::int32_t shown; // the time of the frame after the key
        bool jumps; // a jump draws its frame
    } presses[] = {
        { VK_RIGHT, 5000 + barMs, true },
        { VK_LEFT, 5000, true },
        { VK_LEFT, 5000 - barMs, true },
        { VK_HOME, 0, true },
        { VK_LEFT, 0, true }, // not before the start
        { VK_RIGHT, barMs, true },
        { VK_RIGHT, 2 * barMs, true },
        { VK_RIGHT, 3 * barMs, true },
        { VK_RIGHT, 4 * barMs, true },
        { VK_RIGHT, 4 * barMs, false }, // a bar on would be the end: no jump
    };
    for (const auto& press : presses) {
        SCOPED_TRACE(press.key);
        pump.press(press.key);
        loop.iterate();
        // `ticks` stands still through the whole table, so the times come from the jumps alone.
        EXPECT_EQ(loop.lastDrawTime(), press.shown);
        const Lines lines = take();
        const Lines jumped { "music at " + std::to_string(press.shown), "beginFrame",
            "draw x " + std::to_string(press.shown), "frame " + std::to_string(press.shown) };
        EXPECT_EQ(lines, press.jumps ? jumped : Lines {});
    }
    EXPECT_EQ(pump.dispatched, 0); // the keys taken are not dispatched

    // Space pauses and resumes as the Pause key does.
    pump.press(VK_SPACE);
    loop.iterate();
    EXPECT_EQ(take(), (Lines { "music paused" }));
    EXPECT_TRUE(clock.paused());
    pump.press(VK_SPACE);
    loop.iterate();
    EXPECT_FALSE(clock.paused());

    // F1 shows and hides the status line, drawing the frame again each time.
    EXPECT_FALSE(seekKeys->statusShown());
    // Throws away the line of the music resuming, so that only the redraws are compared below.
    take();
    pump.press(VK_F1);
    loop.iterate();
    EXPECT_TRUE(seekKeys->statusShown());
    // Still 8000, as no tick has passed: the frame comes from the redraw and not from the clock.
    EXPECT_EQ(take(), (Lines { "beginFrame", "draw x 8000", "frame 8000" }));
    pump.press(VK_F1);
    loop.iterate();
    EXPECT_FALSE(seekKeys->statusShown());
    // Other keys go on to the window.
    pump.press(VK_ESCAPE);
    loop.iterate();
    // Space and F1 were taken by the seek keys, so Escape is the first message to be dispatched in
    // this test.
    EXPECT_EQ(pump.dispatched, 1);
}
