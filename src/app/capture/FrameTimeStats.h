// Frame-time statistics of the benchmark mode (median, 95th percentile, maximum,
// frames per second) and the start-up time of each init stage.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class FrameTimeStats {
public:
    void add(double milliseconds) { add(milliseconds, 0); }
    // A frame that showed demo time `demoTimeMs`.
    void add(double milliseconds, std::int32_t demoTimeMs)
    {
        times_.push_back(milliseconds);
        demoTimes_.push_back(demoTimeMs);
    }
    std::size_t count() const { return times_.size(); }
    double total() const;
    double median() const;
    // The smallest time that at least p percent of the frames do not exceed
    // (nearest rank); 0 without frames.
    double percentile(double p) const;
    double maximum() const;
    // The demo time the slowest frame showed (the first of equals); 0 without frames.
    std::int32_t slowestAt() const;
    // Frames per second of rendering time: count / total seconds.
    double fps() const;

    // "Frames: 2700 in 8.41 s; frame time median 2.95 ms, 95th percentile
    // 4.10 ms, maximum 12.33 ms; 321.1 frames per second"
    std::string report() const;
    // One line per span of `spanMs` of demo time that has frames, in demo order:
    // "  1:04-1:06   120 frames, median 7.41 ms, maximum 9.02 ms, 0.92 s in all"
    std::string reportBySpan(std::int32_t spanMs) const;

private:
    std::vector<double> sorted() const;
    std::vector<double> times_;
    std::vector<std::int32_t> demoTimes_;
};

// Times the init stages: each beginStage ends the previous one.
class StartupTimes {
public:
    StartupTimes();
    explicit StartupTimes(std::function<double()> clockMs);

    void beginStage(const std::string& name);
    void endStage();

    const std::vector<std::pair<std::string, double>>& stages() const { return stages_; }
    double total() const;
    // One line per stage, in order, then the total.
    std::string report() const;
    // One line per span of `spanMs` of demo time that has frames, in demo order:
    // "  1:04-1:06   120 frames, median 7.41 ms, maximum 9.02 ms, 0.92 s in all"
    std::string reportBySpan(std::int32_t spanMs) const;

private:
    std::function<double()> clockMs_;
    std::vector<std::pair<std::string, double>> stages_;
    double stageStart_ = 0;
    bool open_ = false;
};

// The benchmark's wall clock, in milliseconds (fractional).
double benchmarkClockMs();
