// inotify watches over folder trees.
#include "platform/FolderWatch.h"

#include "platform/Clock.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {

constexpr std::uint32_t changes
    = IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

std::int64_t nowMs()
{
    return QueryPerformanceCounter() * 1000 / QueryPerformanceFrequency();
}

} // namespace

FolderWatch::FolderWatch(const std::vector<Folder>& folders, int settleMs)
    : settleMs_(settleMs)
{
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0)
        throw std::string("Cannot watch the project's folders: ") + std::strerror(errno);
    for (const Folder& folder : folders)
        watch(folder.path, folder.withSubfolders);
}

FolderWatch::~FolderWatch()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void FolderWatch::watch(const std::string& path, bool withSubfolders)
{
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::is_directory(path, error))
        return;
    const int descriptor = inotify_add_watch(fd_, path.c_str(), changes | IN_ONLYDIR);
    if (descriptor >= 0)
        folders_.emplace_back(descriptor, withSubfolders ? path : std::string());
    if (!withSubfolders)
        return;
    for (auto it = fs::directory_iterator(path, error); !error && it != fs::directory_iterator(); it.increment(error))
        if (it->is_directory(error) && !it->is_symlink(error))
            watch(it->path().string(), true);
}

void FolderWatch::watchCreated(int parent, const char* name)
{
    std::string path;
    for (const auto& [descriptor, folder] : folders_)
        if (descriptor == parent)
            path = folder;
    // A folder watched without its subfolders keeps an empty path.
    if (!path.empty())
        watch(path + "/" + name, true);
}

bool FolderWatch::drain()
{
    alignas(inotify_event) char buffer[16384];
    bool any = false;
    for (;;) {
        const ssize_t length = ::read(fd_, buffer, sizeof buffer);
        if (length <= 0)
            return any;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += ssize_t(sizeof(inotify_event) + event->len);
            any = true;
            if ((event->mask & IN_CREATE) && (event->mask & IN_ISDIR) && event->len > 0)
                watchCreated(event->wd, event->name);
        }
    }
}

bool FolderWatch::changed()
{
    const std::int64_t now = nowMs();
    if (drain()) {
        pending_ = true;
        lastChangeMs_ = now;
    }
    if (!pending_ || now - lastChangeMs_ < settleMs_)
        return false;
    pending_ = false;
    return true;
}
