// The capture folder's lock file, held with flock.
#include "app/capture/CaptureFolderLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// True when the open file is still the one under `path`: a capture that ended may have
// removed the file between our open and our lock, and a lock on a removed file guards
// nothing.
bool stillThere(int file, const std::string& path)
{
    struct stat opened {
    }, named {};
    return fstat(file, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev
        && opened.st_ino == named.st_ino;
}

} // namespace

CaptureFolderLock::CaptureFolderLock(const std::string& folder)
    : path_((std::filesystem::path(folder) / fileName).string())
{
    for (int attempt = 0;; ++attempt) {
        file_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (file_ < 0)
            throw "Cannot capture into \"" + folder + "\": cannot create \"" + path_ + "\" ("
                + std::strerror(errno) + ")";
        if (::flock(file_, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(file_);
            file_ = -1;
            if (error == EWOULDBLOCK)
                throw "Cannot capture into \"" + folder + "\": another capture is writing its frames there";
            throw "Cannot capture into \"" + folder + "\": cannot lock \"" + path_ + "\" ("
                + std::strerror(error) + ")";
        }
        if (stillThere(file_, path_))
            return;
        ::close(file_);
        file_ = -1;
        if (attempt == 100)
            throw "Cannot capture into \"" + folder + "\": its lock file keeps changing";
    }
}

CaptureFolderLock::~CaptureFolderLock()
{
    if (file_ >= 0) {
        ::unlink(path_.c_str());
        ::close(file_);
    }
}
