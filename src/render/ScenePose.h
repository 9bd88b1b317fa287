// Posing a scene at an animation time: every material's opacity, and every object's
// controllers along the hierarchy on a matrix stack, after which each object holds its
// world matrix for that time.
#pragma once

#include "gfx/d3dx8.h"
#include "scene/SceneDrawContext.h"

#include <cstdint>

class Scene;
class SceneObject;
struct RenderScratch;

// Evaluates the scene at `time`; nothing when `time` is the time evaluated last, so
// that drawings of one scene at one time share one evaluation. The hierarchy is
// walked without recursion, however deep its chains.
void poseScene(Scene& scene, std::int32_t time, RenderScratch& scratch);

// The view and projection of a camera or projector at `eye` looking at `target`,
// turned by `roll` about the line of sight; the near plane lies at 1.0.
void aim(const D3DXMATRIX& eye, const SceneObject& target, float roll, float fov, float aspect,
    float farPlane, D3DXMATRIX& view, D3DXMATRIX& projection);

// The screen's right, bottom and viewer directions in world space, from a view matrix.
BillboardBasis billboardBasis(const D3DXMATRIX& view);
