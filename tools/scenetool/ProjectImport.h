// `scenetool import MODEL --into PROJECT`: an imported scene put into a demo project
// folder beside what the project already holds.
#pragma once

#include "scene/SceneProject.h"

#include <string>
#include <vector>

struct ProjectImportResult {
    std::vector<std::string> written; // data files, by name
    std::vector<std::string> removed; // files of an earlier import the new one lacks
    bool entryReplaced = false; // the scene list held an entry for the scene already
    std::vector<std::string> warnings;
};

// Writes the one scene of `imported` with its geometry and textures into PROJECT/data,
// its entry (naming `model`) into scenes/scenes.txt and its texture lines into
// textures.txt, leaving every other entry and line as it is; files that an earlier
// import of the same scene wrote and this one does not are removed. Files are written
// under temporary names and renamed, so none is left half-written. Returns false with
// a message naming the file at fault when the project cannot take the scene.
bool writeIntoProject(const SceneProject& imported, const std::string& projectFolder,
    const std::string& model, ProjectImportResult& result, std::string& error);
