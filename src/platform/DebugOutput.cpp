// Debug output: what the debugger showed on the original platform goes to standard error.
#include "platform/DebugOutput.h"

#include <atomic>
#include <cstdio>

namespace {
// Lines come from the audio thread too.
std::atomic<bool> debugShown { true };
}

void OutputDebugStringA(LPCSTR text)
{
    if (text && debugShown.load(std::memory_order_relaxed)) {
        std::fputs(text, stderr);
        std::fflush(stderr);
    }
}

void setDebugOutputShown(bool shown)
{
    debugShown.store(shown, std::memory_order_relaxed);
}

void writeNotice(const std::string& line)
{
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}
