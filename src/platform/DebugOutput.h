// Debug output lines ("Moonquarry: ...\r\n") go to standard error while they are shown;
// notices, the few lines a user must see, always do.
#pragma once

#include "platform/Win32Types.h"

#include <string>

void OutputDebugStringA(LPCSTR text);
// Debug lines are shown unless this says otherwise: the player shows them only when
// asked to (--verbose), as the original's were seen only in a debugger.
void setDebugOutputShown(bool shown);
// A line written whether or not debug lines are shown, in their form
// ("Moonquarry: ...\r\n"): what went wrong that the user can mend.
void writeNotice(const std::string& line);
