// One build of a demo on the device: its render targets, textures, scenes and script
// events, with the render context and the timeline that draw them. Made in the loading
// stages from a file table (the packed archive's or a project's); a reload of a project
// makes another beside it, sharing what did not change.
#pragma once

#include "app/ScriptTimeline.h"
#include "gpu/ShadowMapPool.h"
#include "gpu/TargetTable.h"
#include "gpu/TextureTable.h"
#include "platform/LoadingProgress.h"
#include "render/RenderContext.h"
#include "scene/SceneLibrary.h"
#include "script/ScriptEvent.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class DemoContent;
class FileTable;
class RandomState;
struct RenderScratch;

// What every build of a demo in one run draws with.
struct DemoSurroundings {
    DeviceContext device;
    RandomState& random;
    RenderScratch& scratch;
    ActiveEffectList& slots;
    TimelineCatchUp catchUp;
};

// The loading stages, in order.
enum class DemoLoadStep { targets, textures, scenes, script };

// A failure while loading, with where it happened: the step, for the textures and the
// script the record being loaded (its index in textures.bin or demo_script.bin), and for
// the scenes the scene and data file being read.
class DemoLoadError : public std::runtime_error {
public:
    DemoLoadError(DemoLoadStep step, std::size_t record, const std::string& message)
        : std::runtime_error(message)
        , step(step)
        , record(record)
    {
    }
    DemoLoadStep step;
    std::size_t record;
    SceneLoadPlace place;
};

// Where the loading stages report to (the start-up's debug lines and loading screen).
struct DemoLoading {
    // Called as each step begins.
    std::function<void(DemoLoadStep)> begin;
    LoadingProgress progress;
};
// What a build may share with the one it replaces.
struct DemoReuse {
    const DemoContent* previous = nullptr;
    // targets.bin is the same: the render targets are shared.
    bool targets = false;
    // scenes.bin and every scene and geometry file are the same: the scenes are shared,
    // with the shadow maps their projectors reserved, while the maps' size stays.
    bool scenes = false;
    // Whether a data file is the same: a texture of the same record and picture is
    // shared, and so is a geometry of the same file when the scenes are loaded again.
    std::function<bool(const std::string& name)> fileUnchanged;
};

// What a build loaded itself, rather than took from the build before it.
struct DemoLoaded {
    bool targets = false;
    std::vector<std::string> textures;
    // The scenes read from their files (the others were shared).
    std::vector<std::string> scenes;
    std::vector<std::string> geometries;
};

class DemoContent {
public:
    // Loads the demo the files hold; throws DemoLoadError.
    DemoContent(const DemoSurroundings& surroundings, FileTable& files, const DemoLoading& loading,
        const DemoReuse& reuse = {});
    ~DemoContent();
    DemoContent(const DemoContent&) = delete;
    DemoContent& operator=(const DemoContent&) = delete;

    // Puts the build in use: makes the script's target-clear command reach its
    // targets, and the objects of its scenes find their geometries in it.
    void install();

    TargetTable& targets() { return *targets_; }
    TextureTable& textures() { return *textures_; }
    SceneLibrary& scenes() { return *scenes_; }
    ShadowMapPool& shadowMaps() { return *shadowMaps_; }
    ScriptTimeline& timeline() { return *timeline_; }
    const ScriptEventList& events() const { return events_; }
    const RenderContext& renderContext() const { return *renderContext_; }
    // scenes.bin and the scene and geometry files the scenes were loaded from.
    std::vector<std::string> sceneFiles() const;
    const DemoLoaded& loaded() const { return loaded_; }

private:
    void loadTextures(const DemoSurroundings& surroundings, FileTable& files, const DemoLoading& loading,
        const DemoReuse& reuse);
    void loadScenes(const DemoSurroundings& surroundings, FileTable& files, const DemoLoading& loading,
        const DemoReuse& reuse);
    void loadScript(const DemoSurroundings& surroundings, FileTable& files, const DemoLoading& loading);

    std::shared_ptr<TargetTable> targets_;
    std::unique_ptr<TextureTable> textures_;
    // The scenes hold the indices of the maps they reserved: the two go together.
    std::shared_ptr<ShadowMapPool> shadowMaps_;
    std::shared_ptr<SceneLibrary> scenes_;
    ScriptEventList events_;
    std::unique_ptr<RenderContext> renderContext_;
    std::unique_ptr<ScriptTimeline> timeline_;
    DemoLoaded loaded_;
};
