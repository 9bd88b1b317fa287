// A capture's claim on the folder its frames go to: a lock file that a second capture
// into the same folder finds taken, so that two players do not overwrite each other's
// frames. The lock goes with the process, also when it is killed.
#pragma once

#include <string>

class CaptureFolderLock {
public:
    // The lock file's name inside the folder.
    static constexpr const char* fileName = ".moonquarry-capture.lock";

    // Takes the folder's lock; throws a std::string naming the folder when another
    // capture holds it or the lock file cannot be made.
    explicit CaptureFolderLock(const std::string& folder);
    // Removes the lock file and lets the folder go.
    ~CaptureFolderLock();
    CaptureFolderLock(const CaptureFolderLock&) = delete;
    CaptureFolderLock& operator=(const CaptureFolderLock&) = delete;

private:
    std::string path_;
    int file_ = -1;
};
