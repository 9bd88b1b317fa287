// Forwards the target-clear command to the render targets while they exist.
#include "gpu/TargetClear.h"

namespace {
TargetClearHandler currentHandler = nullptr;
}

void setTargetClearHandler(TargetClearHandler handler) { currentHandler = handler; }

void setTargetClearEachFrame(std::uint32_t index, bool clear)
{
    if (currentHandler)
        currentHandler(index, clear);
}
