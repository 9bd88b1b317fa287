// Telling when files in some folders change, where the original platform offered
// FindFirstChangeNotification: inotify here. A change is a file written and closed,
// created, moved in or out, or deleted; a folder created in a watched tree is watched too.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

class FolderWatch {
public:
    struct Folder {
        std::string path;
        bool withSubfolders = true;
        // When set, only changes of the file of this name in the folder count.
        std::string onlyFile;
    };

    // Watches the folders that exist, from a thread of its own that sleeps until the
    // system reports a change. Once the folders have stayed quiet for `settleMs` after
    // a change (a save made of several writes and a rename counts once), changed()
    // says so and `wake` is called on that thread, so that a loop waiting for messages
    // looks. Throws a std::string when no watch can be set up.
    FolderWatch(const std::vector<Folder>& folders, int settleMs, std::function<void()> wake = {});
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // True once the changes so far have settled (then not again until the next
    // change); makes no system call.
    bool changed() { return changed_.exchange(false); }

private:
    struct Watched {
        int descriptor;
        std::string path; // empty for a folder watched without its subfolders
        std::string onlyFile;
    };

    void watch(const std::string& path, bool withSubfolders, const std::string& onlyFile);
    void watchCreated(int parent, const char* name);
    bool counts(int descriptor, const char* name) const;
    // Takes the notifications that arrived; true when one of them counts.
    bool drain();
    void run();

    int fd_ = -1;
    int stop_ = -1;
    int settleMs_;
    std::function<void()> wake_;
    std::atomic<bool> changed_ { false };
    // The watched folders; after construction touched by the watch's thread only.
    std::vector<Watched> folders_;
    std::thread thread_;
};
