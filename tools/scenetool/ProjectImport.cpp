// Putting an imported scene into a project: its data files, its scene list entry and its
// texture lines, replacing only what an earlier import of the same scene made.
#include "ProjectImport.h"

#include "archive/FileTable.h"
#include "scene/Scene.h"
#include "scene/SceneText.h"
#include "script/TextSource.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Data file names as the packed demo compares them.
std::string folded(const std::string& name)
{
    return FileTable::fileBlockName(name);
}

bool readText(const fs::path& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

std::string joinLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

std::string firstWord(const std::string& line)
{
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos)
        return {};
    const std::size_t end = line.find_first_of(" \t\r", start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// A file written whole under a temporary name beside its place, then renamed there.
class PendingFile {
public:
    PendingFile(fs::path target, const Bytes& bytes, std::string& error)
        : target_(std::move(target))
        , temporary_(
              target_.parent_path() / ("." + target_.filename().string() + ".tmp" + std::to_string(getpid())))
    {
        std::ofstream out(temporary_, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        out.close();
        if (!out)
            error = "cannot write " + target_.string() + ": " + std::strerror(errno);
    }
    ~PendingFile()
    {
        std::error_code ignored;
        if (!committed_)
            fs::remove(temporary_, ignored);
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    bool commit(std::string& error)
    {
        std::error_code ec;
        fs::rename(temporary_, target_, ec);
        if (ec) {
            error = "cannot write " + target_.string() + ": " + ec.message();
            return false;
        }
        committed_ = true;
        return true;
    }

private:
    fs::path target_;
    fs::path temporary_;
    bool committed_ = false;
};

// The files an earlier import of the scene wrote: its scene file, and the geometry and
// texture files that scene names under names of its own (starting with its stem).
std::set<std::string> earlierImport(const fs::path& data, const std::string& sceneName,
    const std::string& stem, std::vector<std::string>& warnings)
{
    std::set<std::string> files;
    std::string text;
    if (!readText(data / sceneName, text))
        return files;
    files.insert(sceneName);
    FileTable::Entries entries;
    entries.emplace(sceneName, FileData(text.data(), text.size()));
    FileTable table(std::move(entries));
    SceneLoadContext context;
    context.files = &table;
    GeometryTable geometries;
    Scene scene;
    scene.name = sceneName;
    try {
        scene.load(context, geometries, nullptr, nullptr, nullptr);
    } catch (...) {
        warnings.push_back("the earlier " + (data / sceneName).string()
            + " cannot be read: files it may have named are kept");
        return files;
    }
    const std::string prefix = folded(stem + "_");
    auto ours = [&](const std::string& name) { return folded(name).rfind(prefix, 0) == 0; };
    for (const auto& [name, geometry] : geometries)
        if (ours(name))
            files.insert(name);
    for (const Material& material : scene.materials)
        for (const std::string& texture : material.textureNames)
            if (ours(texture))
                files.insert(texture);
    return files;
}

// The scene list with the scene's entry (its scene line and the override lines right
// after it) replaced, or added at the end.
std::string withEntry(const std::string& list, int line, const std::string& entry)
{
    std::vector<std::string> lines = splitLines(list);
    if (line <= 0) {
        std::string text = joinLines(lines);
        if (!lines.empty() && !lines.back().empty())
            text += "\n";
        return text + entry;
    }
    std::size_t end = std::size_t(line);
    while (end < lines.size() && firstWord(lines[end]) == "override")
        ++end;
    const std::vector<std::string> replacement = splitLines(entry);
    lines.erase(lines.begin() + (line - 1), lines.begin() + std::ptrdiff_t(end));
    lines.insert(lines.begin() + (line - 1), replacement.begin(), replacement.end());
    return joinLines(lines);
}

// The texture list without the lines of `dropped` and with a line for each of `wanted`
// it lacks; the other lines, and the options on kept lines, stay as they are.
std::string withTextures(
    const std::string& list, const std::set<std::string>& dropped, const std::vector<std::string>& wanted)
{
    std::set<int> droppedLines;
    std::set<std::string> present;
    for (const TextLine& line : tokenizeTextSource(list)) {
        if (line.tokens.size() < 2 || line.tokens[0].text != "texture" || line.tokens[1].hasKey())
            continue;
        if (dropped.count(line.tokens[1].text))
            droppedLines.insert(line.number);
        else
            present.insert(line.tokens[1].text);
    }
    std::vector<std::string> lines;
    int number = 0;
    for (const std::string& line : splitLines(list))
        if (!droppedLines.count(++number))
            lines.push_back(line);
    for (const std::string& texture : wanted)
        if (!present.count(texture))
            lines.push_back("texture " + quoteText(texture));
    return joinLines(lines);
}

class ProjectImport {
public:
    ProjectImport(const SceneProject& imported, const fs::path& folder, ProjectImportResult& result)
        : imported_(imported)
        , folder_(folder)
        , data_(folder / "data")
        , scenesText_(folder / "scenes" / "scenes.txt")
        , texturesText_(folder / "textures.txt")
        , result_(result)
    {
    }

    bool run(const std::string& model, std::string& error)
    {
        try {
            prepare();
            write(model);
            return true;
        } catch (const std::string& text) {
            error = text;
        } catch (const std::exception& failure) { // a texture list that does not read, a folder
            error = failure.what();
        }
        if (!committed_)
            error += "; nothing written";
        return false;
    }

private:
    void prepare()
    {
        if (!fs::is_directory(folder_))
            throw folder_.string() + " is not a project folder";
        if (imported_.scenes.size() != 1)
            throw std::string("an import into a project brings one scene");
        const SceneProjectScene& scene = imported_.scenes.front();
        sceneName_ = scene.entry.name;
        stem_ = fs::path(sceneName_).stem().string();
        SceneProjectFiles files = sceneProjectFiles(imported_);
        files.erase("scenes.bin");
        for (auto& [name, bytes] : files)
            (name == stem_ + "_objects.txt" ? beside_ : dataFiles_)[name] = std::move(bytes);
        if (fs::exists(scenesText_) && !readText(scenesText_, list_))
            throw scenesText_.string() + " cannot be read";
        if (!fs::exists(scenesText_) && fs::exists(data_ / "scenes.bin"))
            throw(data_ / "scenes.bin").string()
                + " lists the project's scenes, and an import adds to scenes/scenes.txt, which would replace "
                  "it; "
                  "write that list as scenes/scenes.txt first";
        if (fs::exists(texturesText_) && !readText(texturesText_, textures_))
            throw texturesText_.string() + " cannot be read";
        readSceneList();
        earlier_ = earlierImport(data_, sceneName_, stem_, result_.warnings);
        checkDataFolder();
    }

    // The scene list must read, must not make this scene itself, and must not make a
    // geometry under a name the import writes.
    void readSceneList()
    {
        SceneProject listed;
        std::string error;
        if (!parseSceneText(list_, listed, error, scenesText_.string()))
            throw scenesText_.string() + ": " + error;
        for (const SceneProjectScene& scene : listed.scenes) {
            if (folded(scene.entry.name) != folded(sceneName_))
                continue;
            if (scene.importedFrom.empty())
                throw scenesText_.string() + ":" + std::to_string(scene.line) + ": makes a scene \""
                    + scene.entry.name + "\" of its own; import the model under another name (--name)";
            entryLine_ = scene.line;
        }
        for (const auto& [name, line] : listed.geometryLines)
            if (dataFiles_.count(name) || folded(name).rfind(folded(stem_ + "_"), 0) == 0)
                throw scenesText_.string() + ":" + std::to_string(line) + ": makes a geometry \"" + name
                    + "\", a name the import of \"" + sceneName_
                    + "\" uses; import under another name (--name)";
    }

    // A data file the import would overwrite must be one an earlier import of the scene
    // wrote; two names that differ only in letter case would clash when packed.
    void checkDataFolder()
    {
        std::set<std::string> earlier;
        for (const std::string& name : earlier_)
            earlier.insert(folded(name));
        if (!fs::is_directory(data_))
            return;
        for (const auto& entry : fs::directory_iterator(data_)) {
            const std::string name = entry.path().filename().string();
            if (earlier.count(folded(name)))
                continue;
            for (const auto& [written, bytes] : dataFiles_)
                if (folded(written) == folded(name))
                    throw(data_ / name).string() + " is not a file of an earlier import of \"" + sceneName_
                        + "\"; import under another name (--name) or move it away";
        }
    }

    void write(const std::string& model)
    {
        const SceneProjectScene& scene = imported_.scenes.front();
        const std::string list = withEntry(list_, entryLine_, sceneEntryText(scene.entry, model));
        SceneProject check;
        std::string error;
        if (!parseSceneText(list, check, error))
            throw "the scene list would not read again (" + error + "); " + scenesText_.string() + " is kept";
        std::set<std::string> dropped;
        for (const std::string& name : earlier_)
            if (!dataFiles_.count(name))
                dropped.insert(name);
        const std::string textures = withTextures(textures_, dropped, texturesAtHand());
        std::error_code ec;
        fs::create_directories(data_, ec);
        if (!ec)
            fs::create_directories(scenesText_.parent_path(), ec);
        if (ec)
            throw "cannot create the folders of " + folder_.string() + ": " + ec.message();

        std::vector<std::unique_ptr<PendingFile>> pending;
        auto add = [&](const fs::path& path, const Bytes& bytes) {
            pending.push_back(std::make_unique<PendingFile>(path, bytes, error));
            if (!error.empty())
                throw error;
        };
        for (const auto& [name, bytes] : dataFiles_)
            add(data_ / name, bytes);
        for (const auto& [name, bytes] : beside_)
            add(scenesText_.parent_path() / name, bytes);
        if (!textures_.empty() || !imported_.textures.empty())
            add(texturesText_, Bytes(textures.begin(), textures.end()));
        // The list last: it names the scene only once its files are in place.
        add(scenesText_, Bytes(list.begin(), list.end()));
        for (auto& file : pending) {
            if (!file->commit(error))
                throw error + (committed_ ? "; the files before it were written" : "");
            committed_ = true;
        }
        for (const auto& [name, bytes] : dataFiles_)
            result_.written.push_back(name);
        result_.entryReplaced = entryLine_ > 0;
        for (const std::string& name : dropped) {
            fs::remove(data_ / name, ec);
            result_.removed.push_back(name);
        }
    }

    // The textures that will be among the data files; a line for another would make
    // the project refuse to build, so it is left out and its material goes untextured.
    std::vector<std::string> texturesAtHand()
    {
        std::vector<std::string> found;
        for (const std::string& texture : imported_.textures) {
            std::error_code ec;
            if (dataFiles_.count(texture) || fs::is_regular_file(data_ / texture, ec))
                found.push_back(texture);
            else
                result_.warnings.push_back("texture \"" + texture + "\" is neither in the model nor in "
                    + data_.string() + ": it gets no texture line, and its material draws untextured");
        }
        return found;
    }

    const SceneProject& imported_;
    fs::path folder_, data_, scenesText_, texturesText_;
    ProjectImportResult& result_;
    std::string sceneName_, stem_;
    std::map<std::string, Bytes> dataFiles_, beside_;
    std::string list_, textures_;
    int entryLine_ = 0;
    std::set<std::string> earlier_;
    bool committed_ = false;
};

} // namespace

bool writeIntoProject(const SceneProject& imported, const std::string& projectFolder,
    const std::string& model, ProjectImportResult& result, std::string& error)
{
    // A model kept in the project is named from it, so that the project can move;
    // another by its full path.
    std::error_code ec;
    const fs::path folder = fs::absolute(projectFolder, ec).lexically_normal();
    const fs::path full = fs::absolute(model, ec).lexically_normal();
    const fs::path relative = full.lexically_relative(folder);
    std::string named
        = relative.empty() || *relative.begin() == ".." ? full.generic_string() : relative.generic_string();
    if (ec)
        named = model;
    return ProjectImport(imported, fs::path(projectFolder), result).run(named, error);
}
