// What the scene renderer works in: the two draw lists, the group accumulators and
// the billboard basis. Kept from drawing to drawing, resized and never rebuilt, so
// that a warm drawing allocates nothing.
#pragma once

#include "render/DrawList.h"
#include "scene/SceneDrawContext.h"

#include <vector>

struct RenderScratch {
    DrawList opaque;
    DrawList blended;
    std::vector<DepthAccumulator> materialGroups;
    std::vector<DepthAccumulator> textureGroups;
    BillboardBasis basis;
};
