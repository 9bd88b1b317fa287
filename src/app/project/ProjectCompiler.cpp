// Compiling a project folder in memory.
#include "app/project/ProjectCompiler.h"

#include "app/project/ProjectCache.h"
#include "gpu/ResourceText.h"
#include "scene/SceneText.h"
#include "script/ScriptText.h"

#include <fstream>
#include <iterator>
#include <set>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string shown(const fs::path& path)
{
    return path.string();
}

// Archive names are compared without letter case, and either separator may stand in
// a name: two files whose names differ only so would overwrite each other.
std::string folded(const std::string& name)
{
    // Only the ASCII letters A to Z change, so the bytes of accented letters in UTF-8 pass through
    // as they are. "Pics\A.PNG" and "pics/a.png" both fold to "pics/a.png".
    std::string s = name;
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        else if (c == '\\')
            c = '/';
    }
    return s;
}

// Cuts blanks and line ends from both ends and leaves inner ones: in "  a b\r\n" a is 2 and b is
// 4, so substr(2, 3) gives "a b". Text of nothing but blanks gives an empty string.
std::string trimmed(const std::string& s)
{
    const std::size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos)
        return {};
    const std::size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// One compile of one project. run() moves the result out, so an object serves a single run, and it
// holds references to the sources and the cache, which must outlive it.
class ProjectBuild {
public:
    ProjectBuild(const ProjectSources& sources, ProjectCache& cache)
        : sources_(sources)
        , cache_(cache)
    {
    }

    // The order of steps matters. Data files take their names first, so that a made file is the
    // one refused on a clash and the scene imports can be looked up among them.
    CompiledProject run()
    {
        const fs::path& folder = sources_.folder;
        if (!fs::is_directory(folder))
            throw ProjectError(shown(folder), 0, "is not a folder");
        if (!fs::is_regular_file(folder / "timeline.txt"))
            throw ProjectError(shown(folder), 0, "has no timeline.txt");
        if (fs::is_directory(folder / "data"))
            gatherData(folder / "data");
        for (const fs::path& extra : sources_.extraFolders) {
            if (!fs::is_directory(extra))
                throw ProjectError(shown(extra), 0, "is not a folder");
            // Names are relative to the extra folder itself and share one name space with data/,
            // so extra/a.png and data/a.png clash.
            gatherData(extra);
        }
        compileTimeline();
        compileResource("targets.txt", "targets.bin", compileTargetsText);
        compileResource("textures.txt", "textures.bin", compileTexturesText);
        compileScenes();
        // Runs after the scenes so that names_ also holds the files they make; a texture may name
        // any of these.
        checkTexturePictures();
        readMusicName();
        return std::move(out_);
    }

private:
    // Every file is named by its path inside the folder, also one reached through a
    // symbolic link (which is read through to the file it names); links to folders are
    // not followed.
    void gatherData(const fs::path& from)
    {
        for (const auto& entry : fs::recursive_directory_iterator(from)) {
            if (!entry.is_regular_file())
                continue;
            const std::string name = entry.path().lexically_relative(from).generic_string();
            claim(name, shown(entry.path()),
                "two data files are named " + name + " (names ignore letter case)");
            out_.files[name] = cache_.read(entry.path());
            // Keyed by the file table's form of the name, while files above keeps the name as it
            // is spelled on disk.
            out_.dataPaths[FileTable::fileBlockName(name)] = shown(entry.path());
        }
    }

    // Takes an archive name for a file, refusing a second file of that name.
    void claim(const std::string& name, const std::string& file, const std::string& clash)
    {
        // insert() reports false in second when the folded name is already taken. Both data files
        // and made files pass through here.
        if (!names_.insert(folded(name)).second)
            throw ProjectError(file, 0, clash);
    }

    // A made file is claimed like a data file, so a data/Textures.BIN stops textures.bin from
    // being added. It gets no entry in dataPaths, since it has no file of its own on disk.
    void add(const std::string& name, const Bytes& bytes, const std::string& source)
    {
        claim(name, shown(sources_.folder / "data" / name),
            "data holds a " + name + ", which " + source + " makes");
        out_.files[name] = bytes;
    }

    std::string readText(const fs::path& path)
    {
        const Bytes& bytes = cache_.read(path);
        return { bytes.begin(), bytes.end() };
    }

    // What a text compiles to, compiled again only when the text changed.
    template <typename Compile>
    const ProjectCache::Compiled& compileText(const fs::path& path, Compile compile)
    {
        const std::string text = readText(path);
        return cache_.compiled(path.string(), text, [&] {
            try {
                return compile(text);
            } catch (const TextSourceError& error) {
                // The text compilers know the line but not the file, so the path is joined to the
                // error here.
                throw ProjectError(shown(path), error.line(), error.message());
            }
        });
    }

    void compileTimeline()
    {
        const fs::path path = sources_.folder / "timeline.txt";
        out_.timelinePath = shown(path);
        // The outline is stored beside the binary in the cached result, so the bar length and
        // record lines are there even when the text is not compiled again.
        const ProjectCache::Compiled& compiled = compileText(path, [](const std::string& text) {
            ProjectCache::Compiled out;
            out.files["demo_script.bin"] = compileScriptText(text, &out.outline);
            return out;
        });
        addAll(compiled.files, "timeline.txt");
        out_.barMs = compiled.outline.barMs;
        out_.timelineRecordLines = compiled.outline.recordLines;
    }

    template <typename Compile> void compileResource(const char* text, const char* binary, Compile compile)
    {
        const fs::path path = sources_.folder / text;
        // These texts are optional: without one, its binary is simply not made. timeline.txt has
        // no such test because run() has already insisted on it.
        if (!fs::exists(path))
            return;
        addAll(compileText(path,
                   [&](const std::string& source) {
                       ProjectCache::Compiled out;
                       out.files[binary] = compile(source);
                       return out;
                   })
                   .files,
            text);
    }

    void addAll(const std::map<std::string, Bytes>& files, const std::string& source)
    {
        // Runs for cached results too, because names_ and out_ start empty in each build.
        for (const auto& [name, bytes] : files)
            add(name, bytes, source);
    }

    // Each texture's picture must be among the files.
    void checkTexturePictures()
    {
        const fs::path path = sources_.folder / "textures.txt";
        // Set before the test for the file, so the path is known even when the project has no
        // textures.txt.
        out_.texturesPath = shown(path);
        if (!fs::exists(path))
            return;
        // The text is split into lines again because the compiled result holds only the binary,
        // not the line of each record.
        for (const TextLine& line : tokenizeTextSource(readText(path))) {
            // Only an unquoted word texture followed by a token without a key counts as a record,
            // so the line "texture" a.png, with the first word in quotes, is passed over.
            if (line.tokens.size() < 2 || line.tokens[0].quoted || line.tokens[0].text != "texture"
                || line.tokens[1].hasKey())
                continue;
            out_.textureRecordLines.push_back(line.number);
            const std::string& name = line.tokens[1].text;
            // Looked up in folded form, so a record naming Pics\A.png finds pics/a.png.
            if (!names_.count(folded(name)))
                throw ProjectError(
                    shown(path), line.number, "names \"" + name + "\", which is not among the data files");
        }
    }

    void compileScenes()
    {
        const fs::path path = sources_.folder / "scenes" / "scenes.txt";
        if (!fs::exists(path))
            return;
        // The scene text is read every time (its origins and imports are checked against
        // this compile's data files); the files it makes are kept while its bytes stay.
        const std::string text = readText(path);
        SceneProject project;
        std::string error;
        if (!parseSceneText(text, project, error, shown(path)))
            throw sceneTextError(path, error);
        out_.scenesPath = shown(path);
        out_.sceneOrigins = sceneOrigins(project);
        // An imported scene needs its file in names_ already. This stands outside the cached step
        // because data/ can change while the scene text stays the same.
        for (const SceneProjectScene& scene : project.scenes)
            if (!scene.importedFrom.empty() && !names_.count(folded(scene.entry.name)))
                throw ProjectError(shown(path), scene.line,
                    "scene \"" + scene.entry.name + "\" is imported from \"" + scene.importedFrom
                        + "\", but data/ has no " + scene.entry.name + " (import the model again)");
        const ProjectCache::Compiled& compiled = cache_.compiled(path.string(), text, [&] {
            ProjectCache::Compiled out;
            try {
                out.files = sceneProjectFiles(project);
            } catch (const std::string& message) {
                throw ProjectError(shown(path), 0, message);
            }
            return out;
        });
        addAll(compiled.files, "scenes/scenes.txt");
    }

    // The scene text says "line N: message".
    static ProjectError sceneTextError(const fs::path& path, const std::string& error)
    {
        int line = 0;
        std::size_t used = 0;
        if (error.rfind("line ", 0) == 0) {
            line = std::atoi(error.c_str() + 5);
            const std::size_t colon = error.find(": ");
            used = colon == std::string::npos ? 0 : colon + 2;
        }
        return ProjectError(shown(path), line, error.substr(used));
    }

    // music.txt's name is written without the line end an editor leaves, since the
    // player opens exactly the name the file holds.
    void readMusicName()
    {
        const fs::path path = sources_.folder / "music.txt";
        if (!fs::exists(path)) {
            // Having neither music.txt nor a music file is fine and leaves the music fields empty;
            // a music file without a name for it is an error.
            if (!sources_.music.empty())
                throw ProjectError(shown(path), 0, "is missing, so the music given has no name");
            return;
        }
        const std::string name = trimmed(readText(path));
        // Separators, "." and ".." are refused so that the name cannot point into another folder.
        // The test follows the trimming, so a file of blanks counts as empty.
        if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos
            || name.find('\0') != std::string::npos || name == "." || name == "..")
            throw ProjectError(
                shown(path), 1, "must hold a plain file name (the music file lies beside the program)");
        add("music.txt", Bytes(name.begin(), name.end()), "music.txt");
        out_.musicName = name;
        // A music file given by the caller replaces only the path; the packed name still comes
        // from music.txt.
        out_.musicPath = sources_.music.empty() ? sources_.folder / name : sources_.music;
        if (!fs::is_regular_file(out_.musicPath))
            throw ProjectError(shown(path), 1, "the music file " + shown(out_.musicPath) + " does not exist");
    }

    const ProjectSources& sources_;
    ProjectCache& cache_;
    CompiledProject out_;
    // The folded names of the files in out_.files, which itself keeps the original spelling.
    // Whatever enters one must enter the other, or the clash and lookup checks go wrong.
    std::set<std::string> names_;
};

std::string located(const std::string& file, int line, const std::string& message)
{
    return file + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + message;
}

} // namespace

// The base class is initialised before the members, so located() reads file before it is moved
// into file_.
ProjectError::ProjectError(std::string file, int line, const std::string& message)
    : std::runtime_error(located(file, line, message))
    , file_(std::move(file))
    , line_(line)
{
}

FileTable::Entries CompiledProject::entries() const
{
    FileTable::Entries entries;
    for (const auto& [name, bytes] : files)
        entries.emplace(name, FileData(bytes.data(), bytes.size()));
    return entries;
}

CompiledProject compileProject(const ProjectSources& sources, ProjectCache* cache)
{
    // Serves a call without a cache, so that ProjectBuild has one in either case. It dies with
    // this call, so nothing in the returned project may refer into it.
    ProjectCache once;
    try {
        CompiledProject project = ProjectBuild(sources, cache ? *cache : once).run();
        // Reached only when the compile succeeded; an error leaves the caller's cache unswept.
        if (cache)
            cache->sweep();
        return project;
    } catch (const fs::filesystem_error& error) {
        // Turns file system failures, such as a folder that cannot be listed, into the one error
        // type callers expect.
        throw ProjectError(shown(error.path1()), 0, error.code().message());
    }
}
