// inotify watches over folder trees, read by a thread that sleeps in poll().
#include "platform/FolderWatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {

// Turns inotify events into one settled flag. The constructor adds the watches and then starts a
// thread on run(), which polls the inotify descriptor and an eventfd used to stop it. drain()
// empties the queue, asks counts() which events matter and has watchCreated() extend watched
// trees. After a quiet period run() sets changed_, the atomic that changed() reads and clears.
constexpr std::uint32_t changes
    = IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

} // namespace

FolderWatch::FolderWatch(const std::vector<Folder>& folders, int settleMs, std::function<void()> wake)
    : settleMs_(settleMs)
    , wake_(std::move(wake))
{
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    stop_ = eventfd(0, EFD_CLOEXEC);
    if (fd_ < 0 || stop_ < 0) {
        const std::string reason = std::strerror(errno);
        if (fd_ >= 0)
            ::close(fd_);
        throw "Cannot watch the project's folders: " + reason;
    }
    for (const Folder& folder : folders)
        watch(folder.path, folder.withSubfolders, folder.onlyFile);
    // Started last, since run() uses folders_ without a lock.
    thread_ = std::thread([this] { run(); });
}

FolderWatch::~FolderWatch()
{
    // An eventfd becomes readable once its counter is above zero, which wakes the poll() in run().
    const std::uint64_t one = 1;
    if (::write(stop_, &one, sizeof one) == sizeof one && thread_.joinable())
        thread_.join();
    else if (thread_.joinable())
        thread_.detach();
    ::close(stop_);
    ::close(fd_);
}

void FolderWatch::watch(const std::string& path, bool withSubfolders, const std::string& onlyFile)
{
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::is_directory(path, error))
        return;
    // Added before the subfolders are listed, so one created meanwhile shows up in the listing or
    // as an event.
    const int descriptor = inotify_add_watch(fd_, path.c_str(), changes | IN_ONLYDIR);
    if (descriptor >= 0)
        folders_.push_back({ descriptor, withSubfolders ? path : std::string(), onlyFile });
    if (!withSubfolders)
        return;
    // Symbolic links are not followed, which keeps a link to a parent folder from recursing
    // without end.
    for (auto it = fs::directory_iterator(path, error); !error && it != fs::directory_iterator();
         it.increment(error))
        if (it->is_directory(error) && !it->is_symlink(error))
            watch(it->path().string(), true, {});
}

void FolderWatch::watchCreated(int parent, const char* name)
{
    std::string path;
    for (const Watched& folder : folders_)
        if (folder.descriptor == parent)
            path = folder.path;
    // A folder watched without its subfolders keeps an empty path.
    if (!path.empty())
        watch(path + "/" + name, true, {});
}

bool FolderWatch::counts(int descriptor, const char* name) const
{
    // An event on the folder itself carries no name, so it does not match a set onlyFile.
    for (const Watched& folder : folders_)
        if (folder.descriptor == descriptor && !folder.onlyFile.empty())
            return folder.onlyFile == name;
    return true;
}

bool FolderWatch::drain()
{
    alignas(inotify_event) char buffer[16384];
    bool any = false;
    for (;;) {
        // The descriptor is non-blocking, so an empty queue gives -1 and ends the loop.
        const ssize_t length = ::read(fd_, buffer, sizeof buffer);
        if (length <= 0)
            return any;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += ssize_t(sizeof(inotify_event) + event->len);
            // A lost notification (the queue overflowed) may have been any change.
            const bool lost = event->mask & IN_Q_OVERFLOW;
            any = any || lost || counts(event->wd, event->len > 0 ? event->name : "");
            if ((event->mask & IN_CREATE) && (event->mask & IN_ISDIR) && event->len > 0)
                watchCreated(event->wd, event->name);
        }
    }
}

void FolderWatch::run()
{
    pollfd fds[2] = { { fd_, POLLIN, 0 }, { stop_, POLLIN, 0 } };
    bool pending = false;
    for (;;) {
        // Asleep until something happens; then until the folders are quiet again.
        const int ready = ::poll(fds, 2, pending ? settleMs_ : -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || (fds[1].revents & POLLIN))
            return;
        if (ready > 0) {
            // drain() stands first so that the queue is emptied even when a change is already
            // pending. Any event restarts the wait: with settleMs 200 and events at 0 and 150 ms,
            // the flag is set at about 350 ms.
            pending = drain() || pending;
            continue;
        }
        pending = false;
        // Set before wake_ is called, so the woken loop already finds it true.
        changed_ = true;
        if (wake_)
            wake_();
    }
}
