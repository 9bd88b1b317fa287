// The hand-written text description of scenes (a project's scenes/scenes.txt) that
// `scenetool build` and the player turn into scene files, geometry files and scenes.bin.
#pragma once

#include "scene/SceneProject.h"

#include <string>

// Parses the text; on failure returns false with "line N: message" in error. Messages
// that point at another line name it as "SOURCE:LINE" (as "line LINE" without a source).
bool parseSceneText(
    const std::string& text, SceneProject& project, std::string& error, const std::string& sourceName = {});

extern const char* const sceneTextHelp;
