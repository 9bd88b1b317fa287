// Telling when files in some folders change, where the original platform offered
// FindFirstChangeNotification: inotify here. A change is a file written and closed,
// created, moved in or out, or deleted; a folder created in a watched tree is watched too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class FolderWatch {
public:
    struct Folder {
        std::string path;
        bool withSubfolders = true;
    };

    // Watches the folders that exist; `settleMs` is how long the folders must stay
    // quiet after a change before it is reported, so that a save made of several
    // writes counts once. Throws a std::string when no watch can be set up.
    FolderWatch(const std::vector<Folder>& folders, int settleMs);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Takes the notifications that arrived, without waiting; true once the changes
    // taken so far have settled (then not again until the next change).
    bool changed();

private:
    void watch(const std::string& path, bool withSubfolders);
    void watchCreated(int parent, const char* name);
    bool drain();

    int fd_ = -1;
    int settleMs_;
    bool pending_ = false;
    std::int64_t lastChangeMs_ = 0;
    // Watch descriptor to folder path, for the folders created later.
    std::vector<std::pair<int, std::string>> folders_;
};
