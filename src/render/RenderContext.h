// Everything an effect or the scene renderer draws with: the device and its profile,
// the render targets and textures, the shadow-map pool, the random generator and the
// renderer's reusable scratch. The entry routine makes one and passes it down.
#pragma once

#include "gpu/DeviceContext.h"

class RandomState;
class ShadowMapPool;
class TargetTable;
class TextureTable;
struct RenderScratch;

struct RenderContext : DeviceContext {
    TargetTable& targets;
    TextureTable& textures;
    // None while no scene projects shadows.
    ShadowMapPool* shadowMaps;
    RandomState& random;
    RenderScratch& scratch;
};
