// What scenetool makes: scene files, their geometry files, the scenes.bin entries
// and the textures they name; written together into one folder.
#pragma once

#include "scene/SceneWriter.h"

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

// Writes every scene file, geometry file, scenes.bin, and the texture list as
// textures.txt lines for demoscript. Returns false with a message on failure.
bool writeSceneProject(const SceneProject& project, const std::string& directory, std::string& error);

// The scenes.bin entries in the text form `scenetool build` reads.
std::string sceneListText(const std::vector<SceneListEntry>& entries);
