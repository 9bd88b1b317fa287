// Forwards the target-clear command to the render targets while they exist.
#include "gpu/TargetClear.h"

namespace {
TargetClearHandler& currentHandler()
{
    static TargetClearHandler handler;
    return handler;
}
}

void setTargetClearHandler(TargetClearHandler handler)
{
    currentHandler() = std::move(handler);
}

void setTargetClearEachFrame(std::uint32_t index, bool clear)
{
    if (currentHandler())
        currentHandler()(index, clear);
}
