// What the scene text and the model importer make: scene files, their geometry files,
// the scenes.bin entries and the textures they name. scenetool writes them into a
// folder; the player compiles a project's scene text into memory.
#pragma once

#include "scene/SceneLoadContext.h"
#include "scene/SceneWriter.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct SceneProjectScene {
    SceneListEntry entry; // entry.name is the scene file name
    scenefile::SceneFile file;
    // Set when the scene file is not made here but lies among the data files, written
    // by `scenetool import` from this model; `file` is then empty.
    std::string importedFrom;
    int line = 0; // of its scene statement in the text; 0 when not made from text
    std::vector<std::string> objectNames; // by object record, when known
};

struct SceneProject {
    std::vector<SceneProjectScene> scenes;
    std::map<std::string, scenefile::GeometryFile> geometries;
    std::vector<std::string> textures; // in first-use order
    std::vector<std::string> warnings; // what the files cannot hold
    std::map<std::string, std::vector<std::uint8_t>> extraFiles; // embedded textures, object lists
    std::map<std::string, int> geometryLines; // of each geometry statement of the text

    void addTexture(const std::string& name);
};

// File name to bytes.
using SceneProjectFiles = std::map<std::string, std::vector<std::uint8_t>>;

// Every scene file (but those imported), geometry file and extra file, and scenes.bin
// listing the scenes in order. Throws a std::string for a name that is not a plain file name, for two files
// of one name, and for what the file formats cannot hold.
SceneProjectFiles sceneProjectFiles(const SceneProject& project);

// Where a data file of the scenes comes from in a scene text: the line of the statement
// that makes or lists it, and for an imported scene the model.
struct SceneOrigin {
    int line = 0;
    std::string model;
};
// Every scene and geometry of the text by file name.
std::map<std::string, SceneOrigin> sceneOrigins(const SceneProject& project);
// The origin of what failed at a place: the data file's own, else its scene's; none
// when neither came from the text.
const SceneOrigin* originOf(const std::map<std::string, SceneOrigin>& origins, const SceneLoadPlace& place);

// A failure to load the scenes told with its place:
// `scene "S", data file "F" (imported from "M"): TEXT`.
std::string placedSceneFailure(
    const SceneLoadPlace& place, const SceneOrigin* origin, const std::string& text);

// The textures the scenes name, as texture lines of the textures.bin text.
std::string sceneTextureListText(const SceneProject& project);

// The scenes.bin entries in the text form `scenetool build` reads.
std::string sceneListText(const std::vector<SceneListEntry>& entries);
// One entry with its override lines; with `importedFrom`, the scene file is a data
// file imported from that model.
std::string sceneEntryText(const SceneListEntry& entry, const std::string& importedFrom);
