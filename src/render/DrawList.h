// The sorted lists the scene renderer draws from: one entry per visible object of a
// view, with the depths that order it, and the per-group sums the means come from.
#pragma once

#include <cstdint>
#include <vector>

class VisualObject;

struct DrawEntry {
    VisualObject* object = nullptr;
    std::int32_t materialIndex = 0;
    // The id of the material's first texture plus 1, or 0 without one.
    std::int32_t textureGroup = 0;
    float depth = 0.0f;
    // Mean depth of the list's entries with the same material, and with the same texture group.
    float materialDepth = 0.0f;
    float textureDepth = 0.0f;
};

using DrawList = std::vector<DrawEntry>;

struct DepthAccumulator {
    float sum = 0.0f;
    std::int32_t count = 0;
};
