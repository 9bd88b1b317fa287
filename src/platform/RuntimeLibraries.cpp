// Opening libraries at run time with dlopen. They stay in memory once opened
// (RTLD_NODELETE): toolkits such as GTK register types and threads that cannot be
// unloaded, and a second use of the feature then finds them at once.
#include "platform/RuntimeLibraries.h"

#include <dlfcn.h>

RuntimeLibraries::RuntimeLibraries(std::vector<std::string> sonames)
    : sonames_(std::move(sonames))
{
    for (const std::string& name : sonames_) {
        if (void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE))
            handles_.push_back(handle);
        else
            missing_.push_back(name);
    }
}

RuntimeLibraries::~RuntimeLibraries()
{
    for (void* handle : handles_)
        dlclose(handle);
}

void* RuntimeLibraries::find(const char* name) const
{
    for (void* handle : handles_) {
        if (void* symbol = dlsym(handle, name))
            return symbol;
    }
    return nullptr;
}

std::string RuntimeLibraries::listed(const std::vector<std::string>& names)
{
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}
