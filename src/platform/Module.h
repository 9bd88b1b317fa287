// Loading a shared module at run time (dlopen), as LoadLibraryA did.
#pragma once

#include "platform/Win32Types.h"

// Opens a module by path; nullptr when it cannot be loaded.
HMODULE LoadLibraryA(LPCSTR path);
// An exported symbol by its name; nullptr when absent.
void* GetProcAddress(HMODULE module, LPCSTR name);
void FreeLibrary(HMODULE module);
