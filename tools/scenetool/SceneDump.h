// `scenetool dump`: a readable listing of a scene file, a geometry file or
// scenes.bin, which names the field and offset where a damaged file breaks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class DumpKind { Scene, Geometry, SceneList };

// The kind a file's first bytes announce (scenes.bin has no magic).
DumpKind guessDumpKind(const std::vector<std::uint8_t>& bytes);

// Writes the listing to out; returns false when the file is damaged or wrong, the
// last line then saying where and why.
bool dumpFile(const std::vector<std::uint8_t>& bytes, DumpKind kind, std::string& out);
