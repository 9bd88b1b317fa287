// Run-time module loading on dlopen.
#include "platform/Module.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Maps the Win32 module calls onto dlopen, dlsym and dlclose. LoadLibraryA records its failure
// text per thread in lastLoadError, which moduleLoadError returns. LoadOwnLibrary opens the file,
// checks the owner and mode of it and its folder through foreignReason, and then hands that same
// open file to LoadLibraryA; a refusal made before that step leaves lastLoadError untouched.
thread_local std::string lastLoadError;
}

HMODULE LoadLibraryA(LPCSTR path)
{
    lastLoadError.clear();
    if (!path) {
        lastLoadError = "no module named";
        return nullptr;
    }
    // RTLD_NOW resolves functions here, so a missing symbol fails the load rather than a later
    // call.
    HMODULE module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* error = dlerror();
        lastLoadError = error ? error : path;
    }
    return module;
}

namespace {

// Why a file or folder with this status may have been put there or changed by another
// user; empty when only the user or root can have.
std::string foreignReason(const struct stat& status, const char* what)
{
    if (status.st_uid != geteuid() && status.st_uid != 0)
        return std::string(what) + " belongs to another user (" + std::to_string(status.st_uid) + ")";
    if (status.st_mode & (S_IWGRP | S_IWOTH)) {
        char mode[8];
        // At least four octal digits, for example 0664 for a file its group may write.
        std::snprintf(mode, sizeof mode, "%04o", unsigned(status.st_mode & 07777));
        return std::string(what) + " may be written by other users (mode " + mode + ")";
    }
    return {};
}

}

HMODULE LoadOwnLibrary(const std::string& path, std::string& refusal)
{
    refusal.clear();
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        if (errno != ENOENT)
            refusal = std::string("it cannot be opened (") + std::strerror(errno) + ")";
        return nullptr;
    }
    struct stat status { };
    struct stat folder { };
    std::string folderName = std::filesystem::path(path).parent_path().string();
    // A bare file name has no parent part, so the current folder is checked.
    if (folderName.empty())
        folderName = ".";
    if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode))
        refusal = "it is not a regular file";
    else if (::stat(folderName.c_str(), &folder) != 0)
        refusal = "its folder cannot be read";
    else if (refusal = foreignReason(status, "it"); refusal.empty())
        refusal = foreignReason(folder, "its folder");
    HMODULE module = nullptr;
    if (refusal.empty()) {
        // Through the open file: a file put under the name since the check is not loaded.
        module = LoadLibraryA(("/proc/self/fd/" + std::to_string(file)).c_str());
        if (!module)
            refusal = "it cannot be loaded (" + lastLoadError + ")";
    }
    ::close(file);
    // A loaded module keeps its own mapping, so closing the descriptor does not affect it.
    return module;
}

std::string moduleLoadError()
{
    return lastLoadError;
}

// A null handle is stopped here because dlsym could take it as RTLD_DEFAULT and search the whole
// program.
void* GetProcAddress(HMODULE module, LPCSTR name) { return module && name ? dlsym(module, name) : nullptr; }

void FreeLibrary(HMODULE module)
{
    if (module)
        dlclose(module);
}
