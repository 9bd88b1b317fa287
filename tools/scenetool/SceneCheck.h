// The player's own load rules run on scene data before it is written: a file the
// player would refuse is never written.
#pragma once

#include "scene/SceneProject.h"

#include <string>

// Loads the files as the player does (scenes.bin, every scene, every geometry) and
// poses each scene at its start. Returns what the player would say, with the scene,
// the data file and the object (by its source name when known); empty when all load.
std::string checkSceneFiles(const SceneProject& project, const SceneProjectFiles& files);
