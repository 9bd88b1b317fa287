// Benchmark statistics: frame-time median, percentile, maximum, fps; stage times.
#include "app/capture/FrameTimeStats.h"

#include <gtest/gtest.h>

TEST(FrameTimeStats, SummariesOfKnownSeries)
{
    const struct {
        std::vector<double> times;
        double median, p95, maximum, fps;
    } cases[] = {
        { {}, 0, 0, 0, 0 },
        { { 4 }, 4, 4, 4, 250 },
        { { 1, 2, 3, 4 }, 2.5, 4, 4, 400 },
        // 100 frames 1..100 ms: nearest rank 95 is 95 ms.
        { [] {
             std::vector<double> v;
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

TEST(StartupTimes, EachStageEndsAtTheNextOne)
{
    double now = 0;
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
    EXPECT_DOUBLE_EQ(times.stages()[1].second, 27.5);
    EXPECT_DOUBLE_EQ(times.total(), 40);
    EXPECT_EQ(times.report(),
        "  Decompressing archive      12.5 ms\n"
        "  Loading textures           27.5 ms\n"
        "  Total                      40.0 ms\n");
}
