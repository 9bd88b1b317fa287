// Run-time module loading on dlopen.
#include "platform/Module.h"

#include <dlfcn.h>

namespace {
thread_local std::string lastLoadError;
}

HMODULE LoadLibraryA(LPCSTR path)
{
    lastLoadError.clear();
    if (!path) {
        lastLoadError = "no module named";
        return nullptr;
    }
    HMODULE module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* error = dlerror();
        lastLoadError = error ? error : path;
    }
    return module;
}

std::string moduleLoadError()
{
    return lastLoadError;
}

void* GetProcAddress(HMODULE module, LPCSTR name) { return module && name ? dlsym(module, name) : nullptr; }

void FreeLibrary(HMODULE module)
{
    if (module)
        dlclose(module);
}
