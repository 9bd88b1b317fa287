// Writing what scenetool made into its output folder.
#pragma once

#include "scene/SceneProject.h"

#include <string>

// Writes every file of the project, and beside them scenes.txt (the scenes.bin entries
// as text) and textures.txt (the texture lines for demoscript). Returns false with a
// message on failure.
bool writeSceneProject(const SceneProject& project, const std::string& directory, std::string& error);
