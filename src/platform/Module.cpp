// Run-time module loading on dlopen.
#include "platform/Module.h"

#include <dlfcn.h>

HMODULE LoadLibraryA(LPCSTR path) { return path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr; }

void* GetProcAddress(HMODULE module, LPCSTR name) { return module && name ? dlsym(module, name) : nullptr; }

void FreeLibrary(HMODULE module)
{
    if (module)
        dlclose(module);
}
