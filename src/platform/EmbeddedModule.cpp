// Loading a module from the program's own bytes: they are written to an anonymous
// memory file, which the dynamic loader opens through /proc/self/fd.
#include "platform/EmbeddedModule.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// Writes all of `bytes`; false, with errno set, when that fails.
bool writeAll(int fd, std::span<const unsigned char> bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno != EINTR)
            return false;
        if (written > 0)
            bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

// The loader's reason without the /proc path it starts with, which means nothing to a reader.
std::string loaderReason(const std::string& path)
{
    const char* error = dlerror();
    std::string reason = error ? error : "the loader gave no reason";
    const std::string prefix = path + ": ";
    if (reason.compare(0, prefix.size(), prefix) == 0)
        reason.erase(0, prefix.size());
    return reason;
}

}

EmbeddedModule::EmbeddedModule(std::string name, std::span<const unsigned char> bytes)
    : name_(std::move(name))
    , bytes_(bytes)
{
}

HMODULE EmbeddedModule::load(std::string& why)
{
    if (module_)
        return module_;
    if (bytes_.empty()) {
        why = name_ + " is not built into this program";
        return nullptr;
    }
    const std::string where = name_ + ", carried in the program";
    const int fd = memfd_create(name_.c_str(), MFD_CLOEXEC);
    if (fd < 0) {
        why = where + ": no memory file to load it from: " + std::strerror(errno);
        return nullptr;
    }
    if (!writeAll(fd, bytes_)) {
        why = where + ": writing its memory file failed: " + std::strerror(errno);
        close(fd);
        return nullptr;
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!module_) {
        why = where + ": " + loaderReason(path);
        close(fd);
        return nullptr;
    }
    // The memory file stays open for good: the loader knows the module by its path,
    // and would take a later module opened on the same descriptor number for this one.
    return module_;
}
