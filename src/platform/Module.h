// Loading a shared module at run time (dlopen), as LoadLibraryA did.
#pragma once

#include "platform/Win32Types.h"

#include <string>

// Opens a module by path; nullptr when it cannot be loaded.
HMODULE LoadLibraryA(LPCSTR path);
// Why the last LoadLibraryA on this thread failed (the loader's text); empty when it did not.
std::string moduleLoadError();
// An exported symbol by its name; nullptr when absent.
void* GetProcAddress(HMODULE module, LPCSTR name);
void FreeLibrary(HMODULE module);
