// Compiling a demo project folder (timeline, render targets, textures, scenes, the music
// name and the data files) into the files a packed demo holds, in memory: demomake packs
// what this makes, the player plays it as it is. Every mistake names its file and, in
// the texts, its line.
#pragma once

#include "archive/FileTable.h"
#include "scene/SceneProject.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Where a project's files are.
struct ProjectSources {
    std::filesystem::path folder;
    // More data files, packed as those of data/ are.
    std::vector<std::filesystem::path> extraFolders;
    // The music file, when it is not the one music.txt names in the folder.
    std::filesystem::path music;
};

// A mistake in a project; what() reads "FILE:LINE: message", or "FILE: message" when no
// line is to blame.
class ProjectError : public std::runtime_error {
public:
    ProjectError(std::string file, int line, const std::string& message);

    const std::string& file() const { return file_; }
    int line() const { return line_; }

private:
    std::string file_;
    int line_;
};

struct CompiledProject {
    // The packed demo's files by their names in the archive; names in folders of data/
    // keep their '/'.
    std::map<std::string, std::vector<std::uint8_t>> files;
    // The name music.txt gives and the file it stands for; both empty without music.txt.
    std::string musicName;
    std::filesystem::path musicPath;
    // The timeline's bar length (its "bar" line), and the line of each of its records.
    std::optional<std::int32_t> barMs;
    std::vector<int> timelineRecordLines;
    // The line of textures.txt of each texture record, in record order.
    std::vector<int> textureRecordLines;
    // The texts, as the messages name them.
    std::string timelinePath;
    std::string texturesPath;
    std::string scenesPath; // empty without scenes/scenes.txt
    // Where the scenes' files come from in scenes/scenes.txt, by file name.
    std::map<std::string, SceneOrigin> sceneOrigins;
    // The file on disk of each data file, by the name the file table compares.
    std::map<std::string, std::string> dataPaths;

    // A copy of the files for a file table.
    FileTable::Entries entries() const;
};

class ProjectCache;
// Reads and compiles the project; throws ProjectError. With a cache, the files and texts
// that did not change since the compile before are taken from it.
CompiledProject compileProject(const ProjectSources& sources, ProjectCache* cache = nullptr);
