// Loading a build of a demo, step by step.
#include "app/DemoContent.h"

#include "archive/FileTable.h"
#include "effects/EffectLoadContext.h"
#include "effects/ScriptLoader.h"
#include "gpu/TargetClear.h"
#include "render/ShadowMapReservations.h"

namespace {

// The build the script's target-clear command reaches.
const DemoContent* installedContent = nullptr;

// Thrown texts keep their words; the step and record say where they came from.
template <typename Load> void inStep(DemoLoadStep step, const std::size_t& record, Load load)
{
    // Only thrown texts are wrapped; other exceptions, such as std::bad_alloc, pass through as
    // they are. `record` is a reference and is read when the text is caught, so it holds the
    // record reached by then, not the one at the call.
    try {
        load();
    } catch (const DemoLoadError&) {
        throw;
    } catch (const char* text) {
        throw DemoLoadError(step, record, text);
    } catch (const std::string& text) {
        throw DemoLoadError(step, record, text);
    }
}

} // namespace

// The steps build on each other: textures are given the targets, the shadow maps take their size
// from the targets, the render context needs all three, and the script's timeline needs the render
// context. If a step throws, the destructor does not run, but the members already made are
// released.
DemoContent::DemoContent(const DemoSurroundings& surroundings, FileTable& files, const DemoLoading& loading,
    const DemoReuse& reuse)
{
    const std::size_t noRecord = 0;
    if (loading.begin)
        loading.begin(DemoLoadStep::targets);
    if (reuse.previous && reuse.targets) {
        // Shared ownership lets the targets outlive the build they came from, which is destroyed
        // once this one replaces it.
        targets_ = reuse.previous->targets_;
    } else {
        loaded_.targets = true;
        inStep(DemoLoadStep::targets, noRecord, [&] {
            FileData targetsFile;
            files.take("targets.bin", targetsFile);
            targets_ = std::make_shared<TargetTable>(
                surroundings.device, std::span<const std::uint8_t>(targetsFile.data(), targetsFile.size()));
        });
    }
    loadTextures(surroundings, files, loading, reuse);
    // Unchanged scene files are not enough to share the scenes: new targets can bring another
    // shadow size, and the scenes' map indices belong to the old pool. In that case the scenes are
    // loaded again.
    const bool sameShadowSize
        = reuse.previous && reuse.previous->targets_->shadowSizeCode() == targets_->shadowSizeCode();
    if (reuse.previous && reuse.scenes && sameShadowSize) {
        if (loading.begin)
            loading.begin(DemoLoadStep::scenes);
        shadowMaps_ = reuse.previous->shadowMaps_;
        scenes_ = reuse.previous->scenes_;
    } else {
        loadScenes(surroundings, files, loading, reuse);
    }
    renderContext_.reset(new RenderContext { surroundings.device, *targets_, *textures_, shadowMaps_.get(),
        surroundings.random, surroundings.scratch });
    loadScript(surroundings, files, loading);
}

DemoContent::~DemoContent()
{
    // During a replacement the new build installs itself before the old one is destroyed. Without
    // this test the old build would take away the handler that already serves the new one.
    if (installedContent == this) {
        setTargetClearHandler({});
        installedContent = nullptr;
    }
    // Each start event deletes its effect; the effects go before what they draw with.
    timeline_.reset();
    events_.clear();
}

void DemoContent::install()
{
    // Scenes shared with the build before find their geometries in this one's.
    scenes_->prepareObjects();
    // The handler keeps a plain pointer to the targets and does not keep them alive, which is why
    // the destructor removes it before they go.
    setTargetClearHandler([targets = targets_.get()](
                              std::uint32_t index, bool clear) { targets->setClearEachFrame(index, clear); });
    installedContent = this;
}

void DemoContent::loadTextures(const DemoSurroundings& surroundings, FileTable& files,
    const DemoLoading& loading, const DemoReuse& reuse)
{
    if (loading.begin)
        loading.begin(DemoLoadStep::textures);
    std::size_t record = 0;
    bool first = true;
    // Called for every record before it loads: it also counts them, so that a failure
    // names its record.
    const TextureReuse offer = [&](const Texture& candidate) -> const Texture* {
        // The first call leaves the count at 0 and each later one adds 1, so during the third
        // texture it is 2, the index of that record. A failure before the first call also reports
        // 0.
        record += first ? 0 : 1;
        first = false;
        const Texture* loaded = nullptr;
        if (reuse.previous && reuse.fileUnchanged && reuse.fileUnchanged(candidate.name))
            loaded = reuse.previous->textures_->find(candidate.name);
        // An unchanged picture file is not enough, because its record in the table may have
        // changed. The device texture must exist and all four settings must match before it is
        // shared.
        const bool same = loaded && loaded->texture && loaded->mipFlag == candidate.mipFlag
            && loaded->colourKey == candidate.colourKey && loaded->alphaRef == candidate.alphaRef
            && loaded->formatKind == candidate.formatKind;
        // Noted before the load is tried, so the list holds every texture that was not shared.
        if (!same)
            loaded_.textures.push_back(candidate.name);
        return same ? loaded : nullptr;
    };
    // inStep and `offer` refer to the same counter, which is how the failing record's index
    // reaches the error.
    inStep(DemoLoadStep::textures, record, [&] {
        textures_ = std::make_unique<TextureTable>(
            surroundings.device, files, targets_.get(), loading.progress, offer);
    });
}

// Scenes read again keep, from a build of the same shadow-map size, its pool (its maps
// are handed out again from the first) and the geometries whose files did not change.
void DemoContent::loadScenes(const DemoSurroundings& surroundings, FileTable& files,
    const DemoLoading& loading, const DemoReuse& reuse)
{
    if (loading.begin)
        loading.begin(DemoLoadStep::scenes);
    // Decides two things: whether the old pool is kept, and what the loader is told about the maps
    // through sameShadowMaps.
    const bool samePool
        = reuse.previous && reuse.previous->targets_->shadowSizeCode() == targets_->shadowSizeCode();
    shadowMaps_ = samePool ? reuse.previous->shadowMaps_
                           : std::make_shared<ShadowMapPool>(surroundings.device, targets_->shadowSizeCode());
    ShadowMapReservations reservations(*shadowMaps_);
    scenes_ = std::make_shared<SceneLibrary>();
    SceneLoadContext context;
    context.files = &files;
    context.limits = SceneDeviceLimits::of(surroundings.device.profile);
    context.device = &surroundings.device.device;
    context.shadowMaps = &reservations;
    context.progress = loading.progress;
    // Without a previous build these fields keep their defaults.
    if (reuse.previous) {
        context.earlier = reuse.previous->scenes_.get();
        context.fileUnchanged = reuse.fileUnchanged;
        context.sameShadowMaps = samePool;
    }
    SceneLoadPlace place;
    context.place = &place;
    const std::size_t noRecord = 0;
    try {
        inStep(DemoLoadStep::scenes, noRecord, [&] { scenes_->loadAll(context); });
    } catch (DemoLoadError& error) {
        // The error is caught by reference and thrown on with a bare throw, so the place filled in
        // here travels with it. This step has no record number; the scene and file take its role.
        error.place = place;
        throw;
    }
    loaded_.scenes = scenes_->scenesRead;
    loaded_.geometries = scenes_->geometriesRead;
}

void DemoContent::loadScript(
    const DemoSurroundings& surroundings, FileTable& files, const DemoLoading& loading)
{
    if (loading.begin)
        loading.begin(DemoLoadStep::script);
    // The parser moves this through the pointer while inStep reads it by reference, so a thrown
    // text is tied to the script record being read.
    std::size_t record = 0;
    inStep(DemoLoadStep::script, record, [&] {
        FileData file;
        // Without a script file the event list stays empty, and the timeline is still made from
        // it.
        if (files.take("demo_script.bin", file))
            parseScript(std::span<const std::uint8_t>(file.data(), file.size()), events_,
                EffectLoadContext {
                    scenes_.get(), &files, &surroundings.device.device, &surroundings.device.profile },
                &record);
    });
    timeline_ = std::make_unique<ScriptTimeline>(
        events_, surroundings.slots, *renderContext_, surroundings.catchUp);
}

// Lists scenes.bin first, then the keys of the scene and geometry maps. It reads the library
// itself, so scenes shared with an earlier build are listed too, unlike in loaded().
std::vector<std::string> DemoContent::sceneFiles() const
{
    std::vector<std::string> names { "scenes.bin" };
    for (const auto& [name, scene] : scenes_->scenes)
        names.push_back(name);
    for (const auto& [name, geometry] : scenes_->geometries)
        names.push_back(name);
    return names;
}
