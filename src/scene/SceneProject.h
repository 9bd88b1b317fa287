// What the scene text and the model importer make: scene files, their geometry files,
// the scenes.bin entries and the textures they name. scenetool writes them into a
// folder; the player compiles a project's scene text into memory.
#pragma once

#include "scene/SceneWriter.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct SceneProjectScene {
    SceneListEntry entry; // entry.name is the scene file name
    scenefile::SceneFile file;
};

struct SceneProject {
    std::vector<SceneProjectScene> scenes;
    std::map<std::string, scenefile::GeometryFile> geometries;
    std::vector<std::string> textures; // in first-use order
    std::vector<std::string> warnings; // what the files cannot hold
    std::map<std::string, std::vector<std::uint8_t>> extraFiles; // embedded textures, object lists

    void addTexture(const std::string& name);
};

// File name to bytes.
using SceneProjectFiles = std::map<std::string, std::vector<std::uint8_t>>;

// Every scene file, geometry file and extra file, and scenes.bin listing the scenes in
// order. Throws a std::string for a name that is not a plain file name, for two files
// of one name, and for what the file formats cannot hold.
SceneProjectFiles sceneProjectFiles(const SceneProject& project);

// The textures the scenes name, as texture lines of the textures.bin text.
std::string sceneTextureListText(const SceneProject& project);

// The scenes.bin entries in the text form `scenetool build` reads.
std::string sceneListText(const std::vector<SceneListEntry>& entries);
