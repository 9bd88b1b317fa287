// Where a model's vertices lie, in its rest pose and while it plays its animation, for
// the camera and light the importer adds to a model that has none.
#pragma once

#include "gfx/d3dx8.h"

struct aiAnimation;
struct aiScene;

struct ModelBounds {
    D3DXVECTOR3 min { 0, 0, 0 };
    D3DXVECTOR3 max { 0, 0, 0 };
    bool empty = true;

    void add(const D3DXVECTOR3& point);
    D3DXVECTOR3 centre() const;
    float radius() const; // half the diagonal; 1 for an empty box
};

// The world-space bounds of every mesh instance, skinned meshes posed by their bones:
// in the rest pose and, with an animation, at `samples` + 1 evenly spaced times of it.
ModelBounds modelBounds(const aiScene& scene, const aiAnimation* animation, int samples = 24);

// A camera in front of the bounds and a little above them (looking along +Z,
// left-handed, and 20 degrees down) that holds their sphere within its vertical angle
// `fov`; never nearer than one unit beyond the sphere, the near plane being fixed at 1.
struct FramingCamera {
    D3DXVECTOR3 eye;
    D3DXVECTOR3 at;
    float far;
};
FramingCamera frameBounds(const ModelBounds& bounds, float fov);
