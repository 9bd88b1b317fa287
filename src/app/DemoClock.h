// The pausable millisecond clock of demo time. Its base moves when the music
// drifts (resync runs on the audio thread), so base is an atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

class DemoClock {
public:
    // Source of the counter: ticks and ticks per second (QueryPerformanceCounter
    // and its frequency). Tests inject a fake counter.
    struct Counter {
        std::function<std::int64_t()> ticks;
        std::function<std::int64_t()> frequency;
    };

    DemoClock();
    explicit DemoClock(Counter counter);

    void start();
    std::int32_t now();
    void togglePause();
    bool paused() const { return paused_; }
    // Moves demo time so that now() returns targetMs, when the clock and the
    // target differ by more than 100 ms. Called from the audio thread.
    void resync(std::int32_t targetMs);
    // Makes now() return t from here on (paused or not): a jump in demo time.
    void seek(std::int32_t t);

    void setCounter(Counter counter);

private:
    std::int32_t counterMs() const;

    Counter counter_;
    std::atomic<std::int32_t> base_{0};
    std::int64_t countsPerMs_ = 1;
    bool paused_ = false;
    std::int32_t current_ = 0;
};

// The one demo clock of the program.
DemoClock& theDemoClock();
