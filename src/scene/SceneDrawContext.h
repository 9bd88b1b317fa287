// What a scene object needs to draw itself: the device with its profile, the
// billboard basis of the camera the scene is drawn through, and the random generator
// of the particle systems.
#pragma once

#include "gfx/d3dx8.h"
#include "gpu/DeviceContext.h"
#include "scene/RandomState.h"

// Three world-space directions of the drawing's camera, shared by its billboards and
// particles: the screen's right, the screen's bottom, and from the scene toward the viewer.
struct BillboardBasis {
    D3DXVECTOR3 right { 1.0f, 0.0f, 0.0f };
    D3DXVECTOR3 down { 0.0f, -1.0f, 0.0f };
    D3DXVECTOR3 towardViewer { 0.0f, 0.0f, -1.0f };
};

struct SceneDrawContext : DeviceContext {
    const BillboardBasis& basis;
    RandomState& random;
};
