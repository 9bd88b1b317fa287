// Frame-time statistics and init-stage timing.
#include "app/capture/FrameTimeStats.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>

// Collects frame times for the benchmark and durations of the start-up stages, and formats both as
// text. FrameTimeStats keeps two parallel vectors, the time each frame took and the demo time it
// showed, and computes its figures from them on request; without frames they come out as 0.
// StartupTimes keeps a list of named stages of which at most the last is still running.
double benchmarkClockMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

std::vector<double> FrameTimeStats::sorted() const
{
    // Sorts a copy, since times_ must stay in step with demoTimes_ for slowestAt() and
    // reportBySpan().
    std::vector<double> copy = times_;
    std::sort(copy.begin(), copy.end());
    return copy;
}

double FrameTimeStats::total() const
{
    return std::accumulate(times_.begin(), times_.end(), 0.0);
}

double FrameTimeStats::median() const
{
    if (times_.empty())
        return 0;
    const std::vector<double> s = sorted();
    const std::size_t n = s.size();
    // An even count averages the middle two: 1, 3, 4 and 10 ms give 3.5 ms.
    return n % 2 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
}

double FrameTimeStats::percentile(double p) const
{
    if (times_.empty())
        return 0;
    const std::vector<double> s = sorted();
    // For the 95th percentile of 10 frames the rank is 9.5 rounded up, 10, so index 9, the
    // slowest. The clamp below keeps p = 0 at the first frame and p above 100 at the last.
    const double rank = std::ceil(p / 100.0 * double(s.size()));
    const std::size_t index = std::size_t(std::clamp(rank, 1.0, double(s.size()))) - 1;
    return s[index];
}

double FrameTimeStats::maximum() const
{
    return times_.empty() ? 0 : *std::max_element(times_.begin(), times_.end());
}

std::int32_t FrameTimeStats::slowestAt() const
{
    if (times_.empty())
        return 0;
    // The position of the slowest time is also the index of its demo time.
    return demoTimes_[std::size_t(std::max_element(times_.begin(), times_.end()) - times_.begin())];
}

double FrameTimeStats::fps() const
{
    const double t = total();
    return t > 0 ? double(times_.size()) * 1000.0 / t : 0;
}

std::string FrameTimeStats::report() const
{
    char text[256];
    std::snprintf(text, sizeof text,
        "Frames: %zu in %.2f s; frame time median %.2f ms, 95th percentile %.2f ms, maximum %.2f ms; "
        "%.1f frames per second",
        times_.size(), total() / 1000.0, median(), percentile(95), maximum(), fps());
    return text;
}

namespace {

std::string minutesSeconds(std::int64_t ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(ms / 60000),
        static_cast<long long>(ms / 1000 % 60));
    return text;
}

} // namespace

std::string FrameTimeStats::reportBySpan(std::int32_t spanMs) const
{
    if (spanMs <= 0)
        return {};
    std::map<std::int64_t, FrameTimeStats> spans;
    // With spans of 2000 ms a frame at 64500 ms falls in span 32, labelled 1:04-1:06. Negative
    // demo times count towards the first span. The map keeps the spans in demo order and has no
    // entry for one without frames.
    for (std::size_t i = 0; i < times_.size(); ++i)
        spans[std::max<std::int64_t>(demoTimes_[i], 0) / spanMs].add(times_[i], demoTimes_[i]);
    std::string text;
    for (const auto& [index, span] : spans) {
        char line[160];
        std::snprintf(line, sizeof line, "  %s-%s %5zu frames, median %.2f ms, maximum %.2f ms, %.2f s in all\n",
            minutesSeconds(index * spanMs).c_str(), minutesSeconds((index + 1) * spanMs).c_str(), span.count(),
            span.median(), span.maximum(), span.total() / 1000.0);
        text += line;
    }
    return text;
}

StartupTimes::StartupTimes()
    : StartupTimes(benchmarkClockMs)
{
}

StartupTimes::StartupTimes(std::function<double()> clockMs)
    : clockMs_(std::move(clockMs))
{
}

void StartupTimes::beginStage(const std::string& name)
{
    // Must come before the new entry is added, because endStage() writes its result to the last
    // one.
    endStage();
    stages_.emplace_back(name, 0.0);
    stageStart_ = clockMs_();
    open_ = true;
}

void StartupTimes::endStage()
{
    // Makes a second call harmless, and lets beginStage() call this before there is any stage.
    if (!open_)
        return;
    stages_.back().second = clockMs_() - stageStart_;
    open_ = false;
}

double StartupTimes::total() const
{
    double sum = 0;
    for (const auto& stage : stages_)
        sum += stage.second;
    return sum;
}

std::string StartupTimes::report() const
{
    // The length of "Total", so that the last line also fits the name column.
    std::size_t width = 5;
    for (const auto& stage : stages_)
        width = std::max(width, stage.first.size());
    std::string text;
    char line[256];
    for (const auto& stage : stages_) {
        std::snprintf(line, sizeof line, "  %-*s %9.1f ms\n", int(width), stage.first.c_str(), stage.second);
        text += line;
    }
    std::snprintf(line, sizeof line, "  %-*s %9.1f ms\n", int(width), "Total", total());
    text += line;
    return text;
}
