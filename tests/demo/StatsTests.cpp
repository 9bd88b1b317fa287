// Benchmark statistics: frame-time median, percentile, maximum, fps; stage times.
#include "app/capture/FrameTimeStats.h"

#include <gtest/gtest.h>

// Feeds known frame times to FrameTimeStats and a clock moved by hand to StartupTimes, then
// compares the figures and the exact report text. Frames go in through add, with or without the
// demo time they showed, and each summary is read from what has been added so far. StartupTimes
// works from differences between clock readings, so its calls must come in time order. No real
// clock is read, so every expected number can be worked out by hand.
TEST(FrameTimeStats, SummariesOfKnownSeries)
{
    const struct {
        std::vector<double> times;
        // Frames per second is the count over the summed time: 1, 2, 3 and 4 ms are 10 ms, so 4 *
        // 1000 / 10 = 400.
        double median, p95, maximum, fps;
    } cases[] = {
        { {}, 0, 0, 0, 0 },
        { { 4 }, 4, 4, 4, 250 },
        { { 1, 2, 3, 4 }, 2.5, 4, 4, 400 },
        // 100 frames 1..100 ms: nearest rank 95 is 95 ms.
        { [] {
             std::vector<double> v;
             // Added from longest to shortest, so a median or percentile that relied on the order
             // of arrival would come out wrong.
             for (int i = 100; i >= 1; --i)
                 v.push_back(i);
             return v;
         }(),
            50.5, 95, 100, 100 * 1000.0 / 5050 },
    };
    for (const auto& c : cases) {
        FrameTimeStats stats;
        for (double t : c.times)
            stats.add(t);
        EXPECT_EQ(stats.count(), c.times.size());
        EXPECT_DOUBLE_EQ(stats.median(), c.median);
        EXPECT_DOUBLE_EQ(stats.percentile(95), c.p95);
        EXPECT_DOUBLE_EQ(stats.maximum(), c.maximum);
        EXPECT_NEAR(stats.fps(), c.fps, 1e-9);
    }
    FrameTimeStats one;
    one.add(2);
    one.add(6);
    // The sum is 8 ms, which two decimals show as 0.01 s, while the rate still comes from the
    // unrounded 8 ms: 2000 / 8 = 250.
    EXPECT_EQ(one.report(),
        "Frames: 2 in 0.01 s; frame time median 4.00 ms, 95th percentile 6.00 ms, maximum 6.00 ms; "
        "250.0 frames per second");

    // The demo time of the slowest frame: the first of two equal ones.
    FrameTimeStats timed;
    EXPECT_EQ(timed.slowestAt(), 0);
    for (const auto& [ms, at] : { std::pair { 2.0, 0 }, { 6.0, 100 }, { 6.0, 200 }, { 1.0, 300 } })
        timed.add(ms, at);
    EXPECT_EQ(timed.slowestAt(), 100);
}

TEST(FrameTimeStats, ReportBySpanGroupsFramesByTheDemoTimeTheyShowed)
{
    FrameTimeStats stats;
    // Two frames in 0:00-0:02, none in 0:02-0:04 (no line), three in 1:58-2:00, the
    // last at the span's first millisecond of 2:00.
    for (const auto& [ms, at] :
        { std::pair { 4.0, 0 }, { 6.0, 1999 }, { 3.0, 118000 }, { 9.0, 119000 }, { 5.0, 119999 }, { 1.0, 120000 } })
        stats.add(ms, at);
    // The sums are 10, 17 and 1 ms, hence 0.01, 0.02 and 0.00 s.
    EXPECT_EQ(stats.reportBySpan(2000),
        "  0:00-0:02     2 frames, median 5.00 ms, maximum 6.00 ms, 0.01 s in all\n"
        "  1:58-2:00     3 frames, median 5.00 ms, maximum 9.00 ms, 0.02 s in all\n"
        "  2:00-2:02     1 frames, median 1.00 ms, maximum 1.00 ms, 0.00 s in all\n");
    EXPECT_EQ(stats.reportBySpan(0), "");
    EXPECT_EQ(FrameTimeStats().reportBySpan(2000), "");
}

TEST(StartupTimes, EachStageEndsAtTheNextOne)
{
    double now = 0;
    // The clock captures now by reference, so assigning to it moves the time.
    StartupTimes times([&] { return now; });
    times.beginStage("Decompressing archive");
    now = 12.5;
    times.beginStage("Loading textures");
    now = 40;
    times.endStage();
    now = 100; // after the end: not counted
    times.endStage();
    ASSERT_EQ(times.stages().size(), 2u);
    EXPECT_EQ(times.stages()[0].first, "Decompressing archive");
    EXPECT_DOUBLE_EQ(times.stages()[0].second, 12.5);
    // From 12.5 to 40.
    EXPECT_DOUBLE_EQ(times.stages()[1].second, 27.5);
    EXPECT_DOUBLE_EQ(times.total(), 40);
    EXPECT_EQ(times.report(),
        "  Decompressing archive      12.5 ms\n"
        "  Loading textures           27.5 ms\n"
        "  Total                      40.0 ms\n");
}
