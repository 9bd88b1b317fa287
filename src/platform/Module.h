// Loading a shared module at run time (dlopen), as LoadLibraryA did.
#pragma once

#include "platform/Win32Types.h"

#include <string>

// Opens a module by path; nullptr when it cannot be loaded.
HMODULE LoadLibraryA(LPCSTR path);
// Opens a module only when no other user can have put it there or changed it: the file
// and its folder belong to the user or to root, and neither may be written by group or
// others. The very file that was checked is loaded. nullptr when there is no such file
// (`refusal` empty) or it is refused or cannot be loaded (`refusal` says why).
HMODULE LoadOwnLibrary(const std::string& path, std::string& refusal);
// Why the last LoadLibraryA on this thread failed (the loader's text); empty when it did not.
std::string moduleLoadError();
// An exported symbol by its name; nullptr when absent.
void* GetProcAddress(HMODULE module, LPCSTR name);
void FreeLibrary(HMODULE module);
