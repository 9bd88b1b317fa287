// The path of the running program (/proc/self/exe), which also holds when it was
// started through PATH or a relative path.
#pragma once

#include <string>

std::string executablePath();
// The folder that holds the running program, without a trailing slash.
std::string executableDirectory();
