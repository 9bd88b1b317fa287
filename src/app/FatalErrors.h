// The one place where the errors that end the demo are caught: thrown texts and
// allocations that fail end in the "Error!" box, after everything the run made has
// been unwound.
#pragma once

#include <functional>

// The text shown when memory runs out.
inline constexpr const char* outOfMemoryText = "Out of memory";

// Runs `run` and returns its status; a thrown text (a C string or a std::string) or a
// failed allocation is shown in the "Error!" box, and the status is then 1.
int runShowingFatalErrors(const std::function<int()>& run);
