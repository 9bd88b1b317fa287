// What a windowed play or a project played live adds to the main loop: the seek keys
// and the status line in a window, and with watching, the project compiled again after
// every saved change and put in play at the current time, or its mistake shown over the
// picture and on the terminal while the build in play goes on.
#pragma once

#include "app/DemoTimeline.h"
#include "app/MainLoop.h"
#include "app/SeekKeys.h"
#include "app/StatusLine.h"
#include "platform/FolderWatch.h"

#include <memory>
#include <optional>

class LiveProject;
class MusicPlayer;

class LiveSession {
public:
    struct Setup {
        DeviceContext device;
        DemoTimeline& demo;
        MusicPlayer& music;
        // None for a packed demo.
        LiveProject* project = nullptr;
        // In a window: the seek keys and the status line.
        bool keys = false;
        // Builds the project again when one of its files is saved.
        bool watch = false;
        // Watching, the clock stops at the demo's end with its last frame shown, unless
        // the run has an end of its own (--end), which it runs on to.
        bool holdAtEnd = true;
    };

    // Throws a std::string when the project's folders cannot be watched.
    explicit LiveSession(const Setup& setup);
    ~LiveSession();

    // Fills in the hooks for the keys, the lines over the picture and the reloads.
    void addHooks(FrameHooks& hooks);
    // The loop the keys and the reloads move; before it runs.
    void attach(MainLoop& loop);

    // Builds the project again now and, when that worked, puts the build in play at
    // the loop's time (what a saved change does), and says what it loaded and how
    // long that took.
    void reloadProject();
    const std::string& lastReload() const { return lastReload_; }
    double lastReloadMs() const { return lastReloadMs_; }

private:
    std::int32_t barMs() const;
    std::int32_t lengthMs() const;
    void drawOverlay(std::int32_t t);

    Setup setup_;
    MainLoop* loop_ = nullptr;
    std::optional<SeekKeys> keys_;
    std::unique_ptr<FolderWatch> watch_;
    StatusLine statusLine_;
    FrameRate frameRate_;
    // What the last reload loaded and how long it took.
    std::string lastReload_;
    double lastReloadMs_ = 0;
};

// The folders whose files make a project: the project folder and the extra folders with
// their subfolders, and the music file's folder.
std::vector<FolderWatch::Folder> projectFolders(const LiveProject& project);
