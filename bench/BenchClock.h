// The clocks and the summary the benchmarks share: wall time, the processor time of the
// whole process, and the median of a series.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

#include <sys/resource.h>

inline double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Processor time of the whole process (the rasterizer's threads included), ms: what a
// piece of work costs, less disturbed than wall time by other work on a shared machine.
inline double cpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// The median (the mean of the middle two of an even count); 0 for none.
inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
