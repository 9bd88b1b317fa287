// Builds of a project and what a new build shares with the one in play.
#include "app/project/LiveProject.h"

#include "archive/FileTable.h"

#include <set>

namespace fs = std::filesystem;

namespace {

// Names as the file table compares them.
std::string folded(const std::string& name) { return FileTable::fileBlockName(name); }

// The files, by folded name, that one build has and the other lacks or holds otherwise.
std::set<std::string> changedFiles(const CompiledProject& before, const CompiledProject& after)
{
    // The map points into before.files instead of copying contents, which holds because `before`
    // is not altered here.
    std::map<std::string, const std::vector<std::uint8_t>*> old;
    for (const auto& [name, bytes] : before.files)
        old[folded(name)] = &bytes;
    std::set<std::string> changed;
    for (const auto& [name, bytes] : after.files) {
        const std::string key = folded(name);
        const auto found = old.find(key);
        if (found == old.end() || *found->second != bytes)
            changed.insert(key);
        if (found != old.end())
            old.erase(found);
    }
    // Files found in both builds were struck out above, so what is left was removed from the
    // project and counts as changed too.
    for (const auto& [key, bytes] : old)
        changed.insert(key);
    return changed;
}

} // namespace

LiveProject::LiveProject(ProjectSources sources, const DemoSurroundings& surroundings, DemoTimeline& timeline)
    : sources_(std::move(sources))
    , surroundings_(surroundings)
    , timeline_(timeline)
{
}

LiveProject::MusicMark LiveProject::markOf(const CompiledProject& project)
{
    // Without music the mark keeps its defaults, so two builds without music compare equal.
    MusicMark mark;
    if (project.musicPath.empty())
        return mark;
    std::error_code error;
    mark.path = project.musicPath;
    // These overloads report through `error` instead of throwing: a missing file gets the largest
    // size and the earliest time, a mark that differs once the file appears.
    mark.size = fs::file_size(project.musicPath, error);
    mark.written = fs::last_write_time(project.musicPath, error);
    return mark;
}

LiveProject::Update LiveProject::update(const DemoLoading& loading)
{
    try {
        auto project = std::make_unique<CompiledProject>(compileProject(sources_, &cache_));
        const MusicMark music = markOf(*project);
        if (compiled_ && project->files == compiled_->files && music == music_) {
            // An earlier failure may have been undone by going back to the old text, so its
            // message goes too.
            error_.clear();
            return Update::unchanged;
        }
        const bool first = !compiled_ || !timeline_.loaded();
        // build compares with compiled_, so compiled_ gives way only afterwards. A load failure
        // leaves build before replace is called, and timeline_ and compiled_ stay as they were.
        timeline_.replace(build(*project, loading, compiled_.get()));
        compiled_ = std::move(project);
        // Compared with the old mark, so music_ is updated only after this; describe reads the new
        // content, which replace has already put in the timeline.
        musicChanged_ = !(music == music_);
        reloaded_ = first ? "everything" : describe(timeline_.content().loaded(), changed_, musicChanged_);
        music_ = music;
        error_.clear();
        return Update::replaced;
    } catch (const ProjectError& failure) {
        error_ = failure.what();
        return Update::failed;
    }
}

std::optional<std::string> LiveProject::musicFile() const
{
    if (!compiled_ || compiled_->musicPath.empty())
        return std::nullopt;
    return compiled_->musicPath.string();
}

std::unique_ptr<DemoContent> LiveProject::build(
    const CompiledProject& project, const DemoLoading& loading, const CompiledProject* before)
{
    FileTable files(project.entries());
    DemoReuse reuse;
    changed_.clear();
    if (before && timeline_.loaded()) {
        changed_ = changedFiles(*before, project);
        reuse.previous = &timeline_.content();
        reuse.targets = !changed_.count(folded("targets.bin"));
        reuse.scenes = true;
        // One changed file among those of the scenes in play is enough to clear the flag: with
        // three scene files and one edited, it ends false.
        for (const std::string& name : timeline_.content().sceneFiles())
            reuse.scenes = reuse.scenes && !changed_.count(folded(name));
        // Looks into the member changed_, not a copy, so the answers hold only until the next
        // build refills it.
        reuse.fileUnchanged = [this](const std::string& name) { return !changed_.count(folded(name)); };
    }
    try {
        return std::make_unique<DemoContent>(surroundings_, files, loading, reuse);
    } catch (const DemoLoadError& error) {
        // update catches ProjectError, so the loader's error is turned into one here, placed in a
        // file of the project.
        throw located(error, project);
    }
}

// Named by the file that makes or lists what failed: the scene text's line, else the
// data file itself, else whichever list of scenes the project has.
ProjectError LiveProject::sceneFailure(const DemoLoadError& error, const CompiledProject& project) const
{
    const SceneOrigin* origin = originOf(project.sceneOrigins, error.place);
    const std::string message = placedSceneFailure(error.place, origin, error.what());
    if (origin)
        return ProjectError(project.scenesPath, origin->line, message);
    const std::string list = "scenes.bin";
    // Tried in order, and the first name with a known path wins; an empty name is passed over. The
    // line is 0, as a data file has none.
    for (const std::string* name : { &error.place.file, &error.place.scene, &list }) {
        const auto data = project.dataPaths.find(folded(*name));
        if (!name->empty() && data != project.dataPaths.end())
            return ProjectError(data->second, 0, message);
    }
    if (!project.scenesPath.empty())
        return ProjectError(project.scenesPath, 0, message);
    return ProjectError(sources_.folder.string(), 0, message);
}

ProjectError LiveProject::located(const DemoLoadError& error, const CompiledProject& project) const
{
    auto lineOf = [](const std::vector<int>& lines, std::size_t record) {
        return record < lines.size() ? lines[record] : 0;
    };
    switch (error.step) {
    case DemoLoadStep::targets:
        return ProjectError((sources_.folder / "targets.txt").string(), 0, error.what());
    case DemoLoadStep::textures:
        return ProjectError(project.texturesPath, lineOf(project.textureRecordLines, error.record), error.what());
    case DemoLoadStep::scenes:
        return sceneFailure(error, project);
    case DemoLoadStep::script:
        break;
    }
    return ProjectError(project.timelinePath, lineOf(project.timelineRecordLines, error.record), error.what());
}

namespace {

// "a", "a, b" or, past a few, "N things".
void listNames(std::vector<std::string>& parts, const char* kind, const char* kinds,
    const std::vector<std::string>& names)
{
    // Three textures are named one by one; four become the single part "4 textures".
    if (names.size() > 3)
        parts.push_back(std::to_string(names.size()) + " " + kinds);
    else
        for (const std::string& name : names)
            parts.push_back(std::string(kind) + " \"" + name + "\"");
}

} // namespace

std::string LiveProject::describe(
    const DemoLoaded& loaded, const std::set<std::string>& changed, bool music) const
{
    std::vector<std::string> parts;
    std::set<std::string> told; // the changed files the parts account for
    auto tell = [&](const std::string& name) { told.insert(folded(name)); };
    if (changed.count(folded("demo_script.bin")))
        parts.push_back("timeline");
    // Marked whether or not it changed: `told` only keeps names out of the leftover files below,
    // so an extra entry does no harm.
    tell("demo_script.bin");
    if (loaded.targets)
        parts.push_back("render targets");
    tell("targets.bin");
    tell("textures.bin");
    listNames(parts, "texture", "textures", loaded.textures);
    for (const std::string& name : loaded.textures)
        tell(name);
    listNames(parts, "scene", "scenes", loaded.scenes);
    listNames(parts, "geometry", "geometries", loaded.geometries);
    // The list gets a part only when no scene was loaded; otherwise the scenes' names stand for
    // it.
    if (changed.count(folded("scenes.bin")) && loaded.scenes.empty())
        parts.push_back("scene list");
    for (const std::string& name : timeline_.content().sceneFiles())
        tell(name);
    std::vector<std::string> others;
    for (const std::string& name : changed)
        if (!told.count(name) && name != folded("music.txt"))
            others.push_back(name);
    listNames(parts, "file", "files", others);
    if (music)
        parts.push_back("music");
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : ", ") + part;
    // Reached, for example, when only music.txt differs, nothing was loaded and the music's mark
    // is the same.
    return text.empty() ? "nothing" : text;
}
