// The hand-written text description of scenes that `scenetool build` turns into
// scene files, geometry files and scenes.bin.
#pragma once

#include "SceneProject.h"

#include <string>

// Parses the text; on failure returns false with "line N: message" in error.
bool parseSceneText(const std::string& text, SceneProject& project, std::string& error);

extern const char* const sceneTextHelp;
