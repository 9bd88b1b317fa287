// Debug output lines ("Moonquarry: ...\r\n") go to standard error.
#pragma once

#include "platform/Win32Types.h"

void OutputDebugStringA(LPCSTR text);
