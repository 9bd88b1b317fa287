// The one operation of the render targets that the script's target-clear command
// needs, kept apart from the device-facing TargetTable so that programs which only
// parse scripts do not link the target code.
#pragma once

#include <cstdint>
#include <functional>

// Sets the clear-each-frame flag of a render target of the program's TargetTable;
// nothing when there is no table or the index is not below its number of targets.
void setTargetClearEachFrame(std::uint32_t index, bool clear);

// Installed by whoever owns the program's TargetTable, for its lifetime (an empty
// function removes it).
using TargetClearHandler = std::function<void(std::uint32_t index, bool clear)>;
void setTargetClearHandler(TargetClearHandler handler);
