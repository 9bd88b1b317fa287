// The pausable millisecond clock of demo time.
#include "app/DemoClock.h"

#include "platform/Clock.h"

DemoClock::DemoClock()
    : DemoClock(Counter { [] { return QueryPerformanceCounter(); }, [] { return QueryPerformanceFrequency(); } })
{
}

DemoClock::DemoClock(Counter counter)
    : counter_(std::move(counter))
{
}

void DemoClock::setCounter(Counter counter) { counter_ = std::move(counter); }

std::int32_t DemoClock::counterMs() const
{
    // The low 32 bits of the millisecond count, as a signed value: demo times
    // are differences of these and wrap consistently.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(counter_.ticks() / countsPerMs_));
}

void DemoClock::start()
{
    paused_ = false;
    current_ = 0;
    countsPerMs_ = counter_.frequency() / 1000;
    // A counter slower than 1 kHz cannot give milliseconds; treat it as one.
    if (countsPerMs_ <= 0)
        countsPerMs_ = 1;
    base_.store(counterMs());
}

std::int32_t DemoClock::now()
{
    if (paused_)
        return current_;
    current_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(counterMs()) - static_cast<std::uint32_t>(base_.load()));
    return current_;
}

void DemoClock::togglePause()
{
    paused_ = !paused_;
    if (!paused_)
        base_.store(static_cast<std::int32_t>(static_cast<std::uint32_t>(counterMs()) - static_cast<std::uint32_t>(current_)));
}

void DemoClock::resync(std::int32_t targetMs)
{
    const std::uint32_t expected = static_cast<std::uint32_t>(base_.load()) + static_cast<std::uint32_t>(targetMs);
    const std::int32_t drift = static_cast<std::int32_t>(static_cast<std::uint32_t>(counterMs()) - expected);
    if (drift > 100 || drift < -100)
        base_.store(static_cast<std::int32_t>(static_cast<std::uint32_t>(counterMs()) - static_cast<std::uint32_t>(targetMs)));
}

void DemoClock::seek(std::int32_t t)
{
    current_ = t;
    if (!paused_)
        base_.store(static_cast<std::int32_t>(static_cast<std::uint32_t>(counterMs()) - static_cast<std::uint32_t>(t)));
}

DemoClock& theDemoClock()
{
    static DemoClock clock;
    return clock;
}
