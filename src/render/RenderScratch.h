// What the scene renderer works in: the two draw lists, the group accumulators and
// the billboard basis. Kept from drawing to drawing, resized and never rebuilt, so
// that a warm drawing allocates nothing.
#pragma once

#include "gfx/ComPtr.h"
#include "gfx/d3dx8.h"
#include "render/DrawList.h"
#include "scene/SceneDrawContext.h"

#include <cstddef>
#include <vector>

class SceneObject;

// One level of the hierarchy walk: an object and the next of its children to visit.
struct PoseFrame {
    SceneObject* object = nullptr;
    std::size_t nextChild = 0;
};

struct RenderScratch {
    DrawList opaque;
    DrawList blended;
    std::vector<DepthAccumulator> materialGroups;
    std::vector<DepthAccumulator> textureGroups;
    BillboardBasis basis;
    // Posing: the matrix stack and the walk, kept so that posing allocates nothing.
    ComPtr<ID3DXMatrixStack> matrixStack;
    std::vector<PoseFrame> walk;
};
