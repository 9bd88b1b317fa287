// The hand-written text description of scenes (a project's scenes/scenes.txt) that
// `scenetool build` and the player turn into scene files, geometry files and scenes.bin.
#pragma once

#include "scene/SceneProject.h"

#include <string>

// Parses the text; on failure returns false with "line N: message" in error.
bool parseSceneText(const std::string& text, SceneProject& project, std::string& error);

extern const char* const sceneTextHelp;
