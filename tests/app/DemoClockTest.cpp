// The demo clock on a fake counter: start, pause, resync and wrap-around.
#include "app/DemoClock.h"

#include <gtest/gtest.h>

namespace {
// The functions handed to the clock keep a pointer to this object, so it must outlive the clock
// and must not be moved. The tests declare it before the clock for that reason.
struct FakeCounter {
    std::int64_t ticks = 0;
    // 10,000 ticks per second: 10 per millisecond.
    DemoClock::Counter counter()
    {
        return DemoClock::Counter { [this] { return ticks; }, [] { return std::int64_t(10000); } };
    }
    void advanceMs(std::int64_t ms) { ticks += ms * 10; }
};
}

TEST(DemoClockTest, CountsMillisecondsFromStart)
{
    FakeCounter fake;
    // A start away from zero, and not on a whole millisecond, shows that now() counts from start()
    // and not from the counter's own origin.
    fake.ticks = 123457;
    DemoClock clock(fake.counter());
    clock.start();
    EXPECT_EQ(clock.now(), 0);
    fake.advanceMs(250);
    EXPECT_EQ(clock.now(), 250);
}

TEST(DemoClockTest, PauseFreezesAndResumesWithoutJump)
{
    FakeCounter fake;
    DemoClock clock(fake.counter());
    clock.start();
    fake.advanceMs(1000);
    EXPECT_EQ(clock.now(), 1000);
    clock.togglePause();
    // These five seconds pass while paused and must vanish from the count: after resuming, 20 ms
    // more gives 1020, not 6020.
    fake.advanceMs(5000);
    EXPECT_TRUE(clock.paused());
    EXPECT_EQ(clock.now(), 1000);
    clock.togglePause();
    EXPECT_EQ(clock.now(), 1000);
    fake.advanceMs(20);
    EXPECT_EQ(clock.now(), 1020);
}

TEST(DemoClockTest, PausingTwiceWithoutTimePassingChangesNothing)
{
    FakeCounter fake;
    DemoClock clock(fake.counter());
    clock.start();
    fake.advanceMs(777);
    const auto before = clock.now();
    clock.togglePause();
    clock.togglePause();
    EXPECT_EQ(clock.now(), before);
}

TEST(DemoClockTest, ResyncMovesOnlyBeyondOneHundredMilliseconds)
{
    struct Case {
        int clockAt;
        int target;
        int expected;
    };
    // The limit is strict and holds in both directions: a difference of 100 is left alone, 101 is
    // corrected to the target.
    const Case cases[] = {
        { 5150, 5000, 5000 }, // 150 ms ahead: set back
        { 5080, 5000, 5080 }, // 80 ms off: left alone
        { 5100, 5000, 5100 }, // exactly 100: left alone
        { 5101, 5000, 5000 },
        { 4850, 5000, 5000 }, // behind: moved forward
        { 4900, 5000, 4900 },
    };
    for (const Case& c : cases) {
        // Each row gets a fresh clock, because a correction would otherwise shift the starting
        // time of the next one.
        FakeCounter fake;
        DemoClock clock(fake.counter());
        clock.start();
        fake.advanceMs(c.clockAt);
        clock.resync(c.target);
        EXPECT_EQ(clock.now(), c.expected) << c.clockAt << " vs " << c.target;
    }
}

TEST(DemoClockTest, SurvivesTheCounterWrappingThirtyTwoBits)
{
    // The clock starts 500 ms before the millisecond count passes 2^32 and is read 1000 ms after
    // it, so a count cut to 32 bits becomes smaller than the one at the start. The elapsed time
    // must still be 1500.
    FakeCounter fake;
    // Just below 2^32 milliseconds of counter time.
    fake.ticks = (std::int64_t(1) << 32) * 10 - 500 * 10;
    DemoClock clock(fake.counter());
    clock.start();
    fake.advanceMs(1500);
    EXPECT_EQ(clock.now(), 1500);
}

TEST(DemoClockTest, SeekMovesTimeBothWaysRunningOrPaused)
{
    FakeCounter fake;
    DemoClock clock(fake.counter());
    clock.start();
    fake.advanceMs(5000);
    clock.seek(60000);
    EXPECT_EQ(clock.now(), 60000);
    fake.advanceMs(20);
    EXPECT_EQ(clock.now(), 60020);
    clock.seek(1000); // back
    EXPECT_EQ(clock.now(), 1000);

    // Paused, the clock stays at the time sought and resumes from it.
    clock.togglePause();
    // Time passing while paused does not count, either before the seek or after it; only the 10 ms
    // after resuming are added to 42000.
    fake.advanceMs(300);
    clock.seek(42000);
    fake.advanceMs(300);
    EXPECT_EQ(clock.now(), 42000);
    clock.togglePause();
    fake.advanceMs(10);
    EXPECT_EQ(clock.now(), 42010);
}
