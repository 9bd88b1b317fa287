// A demo played from its project folder: compiled and loaded in memory at start-up and,
// on request, compiled again and put in play, sharing with the build in play the
// render targets, textures and scenes whose files did not change. A build that fails
// leaves the one in play as it was and says why, naming the file and line.
#pragma once

#include "app/DemoContent.h"
#include "app/DemoTimeline.h"
#include "app/project/ProjectCache.h"
#include "app/project/ProjectCompiler.h"

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>

class LiveProject {
public:
    // The builds go into `timeline`, which must outlive the project.
    LiveProject(ProjectSources sources, const DemoSurroundings& surroundings, DemoTimeline& timeline);

    enum class Update {
        unchanged, // the files compile to what is in play
        replaced, // a new build is in play: bring the loop's timeline to its time
        failed, // the build in play (if any) stays; error() says why
    };
    // Compiles the project and loads what changed (everything, the first time).
    Update update(const DemoLoading& loading = {});

    // The last failure ("file:line: message"); empty after a build that succeeded.
    const std::string& error() const { return error_; }
    // What the last update that replaced the build loaded, for instance
    // `timeline, texture "glow.png"`; "everything" for the first build.
    const std::string& reloaded() const { return reloaded_; }
    // The files and compiled texts kept between builds.
    const ProjectCache& cache() const { return cache_; }
    // Whether a build is in play.
    bool loaded() const { return compiled_ != nullptr; }
    // What was compiled into the build in play.
    const CompiledProject& compiled() const { return *compiled_; }
    // The music file of the build in play, as the music player loads it; none without.
    std::optional<std::string> musicFile() const;
    const ProjectSources& sources() const { return sources_; }
    // The music file and a mark of its content, for telling whether it changed.
    struct MusicMark {
        std::filesystem::path path;
        std::uintmax_t size = 0;
        std::filesystem::file_time_type written {};
        bool operator==(const MusicMark&) const = default;
    };
    const MusicMark& music() const { return music_; }
    // Whether the last update that replaced the build brought other music.
    bool musicChanged() const { return musicChanged_; }

private:
    std::unique_ptr<DemoContent> build(const CompiledProject& project, const DemoLoading& loading,
        const CompiledProject* before);
    ProjectError located(const DemoLoadError& error, const CompiledProject& project) const;
    ProjectError sceneFailure(const DemoLoadError& error, const CompiledProject& project) const;
    std::string describe(const DemoLoaded& loaded, const std::set<std::string>& changed, bool music) const;
    static MusicMark markOf(const CompiledProject& project);

    ProjectSources sources_;
    DemoSurroundings surroundings_;
    DemoTimeline& timeline_;
    ProjectCache cache_;
    std::unique_ptr<CompiledProject> compiled_;
    MusicMark music_;
    bool musicChanged_ = false;
    std::string error_;
    std::string reloaded_;
    // The files, by the file table's names, in which the build in play differs from
    // the one before it.
    std::set<std::string> changed_;
};
