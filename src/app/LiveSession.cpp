// Keys, lines over the picture and reloads of a live play.
#include "app/LiveSession.h"

#include "app/capture/FrameTimeStats.h"
#include "app/project/LiveProject.h"
#include "music/MusicPlayer.h"
#include "script/TextSource.h"

#include <cstdio>

namespace {

// Without a bar line in the timeline, a bar lasts two seconds.
constexpr std::int32_t defaultBarMs = 2000;
// How long the folders must be quiet after a change before it is built.
constexpr int settleMs = 15;

} // namespace

std::vector<FolderWatch::Folder> projectFolders(const LiveProject& project)
{
    const ProjectSources& sources = project.sources();
    std::vector<FolderWatch::Folder> folders { { sources.folder.string(), true, {} } };
    for (const auto& extra : sources.extraFolders)
        folders.push_back({ extra.string(), true, {} });
    // Of the music file's folder (a build folder, often), only the music file counts.
    if (!sources.music.empty())
        folders.push_back({ sources.music.parent_path().empty() ? "." : sources.music.parent_path().string(),
            false, sources.music.filename().string() });
    return folders;
}

LiveSession::LiveSession(const Setup& setup)
    : setup_(setup)
    , statusLine_(setup.device)
{
    if (setup_.project && setup_.watch)
        watch_ = std::make_unique<FolderWatch>(projectFolders(*setup_.project), settleMs, WakeMessageWait);
}

LiveSession::~LiveSession() = default;

void LiveSession::addHooks(FrameHooks& hooks)
{
    if (setup_.keys)
        hooks.keyDown = [this](WPARAM key) { return keys_ && keys_->keyDown(key); };
    if (watch_)
        hooks.beforeFrame = [this] {
            if (watch_->changed())
                reloadProject();
        };
    hooks.drawOverlay = [this](std::int32_t t) { drawOverlay(t); };
}

void LiveSession::attach(MainLoop& loop)
{
    loop_ = &loop;
    if (setup_.keys)
        keys_.emplace(loop, SeekKeys::Demo { [this] { return barMs(); }, [this] { return lengthMs(); } });
    // A live project stops at its end, showing its last frame, to be played again.
    if (watch_) {
        loop.setQuitAtEnd(false);
        if (setup_.holdAtEnd)
            loop.holdAtEnd([this] { return lengthMs(); });
    }
}

std::int32_t LiveSession::barMs() const
{
    const LiveProject* project = setup_.project;
    return project && project->loaded() ? project->compiled().barMs.value_or(defaultBarMs) : defaultBarMs;
}

std::int32_t LiveSession::lengthMs() const
{
    return setup_.demo.loaded() ? setup_.demo.content().timeline().lengthMs() : 0;
}

void LiveSession::reloadProject()
{
    LiveProject& project = *setup_.project;
    const double started = benchmarkClockMs();
    switch (project.update()) {
    case LiveProject::Update::unchanged:
        return;
    case LiveProject::Update::failed:
        std::fprintf(stderr, "moonquarry: %s\n", project.error().c_str());
        break;
    case LiveProject::Update::replaced: {
        const std::int32_t shown = loop_ ? std::max(loop_->lastDrawTime(), 0) : 0;
        if (loop_)
            loop_->timelineReplaced();
        if (project.musicChanged())
            setup_.music.replace(project.musicFile(), shown);
        lastReloadMs_ = benchmarkClockMs() - started;
        char took[32];
        std::snprintf(took, sizeof took, " in %.0f ms", lastReloadMs_);
        lastReload_ = "reloaded " + project.reloaded() + took;
        std::fprintf(stderr, "moonquarry: %s\n", lastReload_.c_str());
        break;
    }
    }
    if (loop_)
        loop_->redraw();
}

void LiveSession::drawOverlay(std::int32_t t)
{
    frameRate_.frameDrawn(benchmarkClockMs());
    const bool loaded = setup_.demo.loaded();
    // At the end of a live project the line says why the picture stands still.
    const bool atEnd = loop_ && loop_->heldAtEnd();
    std::vector<std::string> lines;
    if ((keys_ && keys_->statusShown()) || atEnd)
        lines.push_back(statusLineText(
            t, barMs(), frameRate_.perSecond(), loaded ? &setup_.demo.content().timeline() : nullptr));
    if (atEnd)
        lines.back() += "  end of the demo: Home plays it again";
    if (keys_ && keys_->statusShown() && !lastReload_.empty())
        lines.push_back(lastReload_);
    const std::string error = setup_.project ? setup_.project->error() : std::string();
    statusLine_.draw(loaded ? &setup_.demo.content().targets() : nullptr, lines, error);
}
