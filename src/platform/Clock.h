// Monotonic time: the performance counter (nanoseconds of CLOCK_MONOTONIC), the
// tick count in milliseconds, and sleeping.
#pragma once

#include "platform/Win32Types.h"

#include <cstdint>

std::int64_t QueryPerformanceCounter();
std::int64_t QueryPerformanceFrequency();
DWORD GetTickCount();
void Sleep(DWORD milliseconds);
