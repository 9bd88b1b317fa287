// Monotonic time on CLOCK_MONOTONIC.
#include "platform/Clock.h"

#include <ctime>

std::int64_t QueryPerformanceCounter()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::int64_t QueryPerformanceFrequency() { return 1000000000; }

DWORD GetTickCount() { return DWORD(QueryPerformanceCounter() / 1000000); }

void Sleep(DWORD milliseconds)
{
    timespec ts { time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000 };
    while (nanosleep(&ts, &ts) != 0) { }
}
