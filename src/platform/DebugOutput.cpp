// Debug output: what the debugger showed on the original platform goes to standard error.
#include "platform/DebugOutput.h"

#include <cstdio>

void OutputDebugStringA(LPCSTR text)
{
    if (text) {
        std::fputs(text, stderr);
        std::fflush(stderr);
    }
}
