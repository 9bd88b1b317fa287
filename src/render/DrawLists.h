// Building a view's draw list (culling, group means, sorting) and the walkers that
// draw a list, switching materials only where they change along it.
#pragma once

#include "gfx/d3dx8.h"
#include "render/DrawList.h"

#include <cstdint>
#include <vector>

class VisualObject;
struct RenderContext;
struct RenderScratch;

enum class DrawOrder { frontToBack, backToFront };

// The sizes of the group tables: the scene's materials and the texture ids in use.
struct DrawGroups {
    std::size_t materials = 0;
    std::size_t textureIds = 0;
};

// Fills `list` with the objects visible from the view, setting `flagBit` in their
// render flags (and clearing it in the others'), sorted by texture group, nearest
// group first; within a group by material, nearest first; then by depth. Groups
// with equal mean depths keep their members together.
void buildDrawList(DrawList& list, const std::vector<VisualObject*>& objects, const D3DXMATRIX& view,
    const D3DXMATRIX& projection, std::uint32_t flagBit, DrawGroups groups, RenderScratch& scratch);

// The camera pass: every entry with its own material, and the DOT3 light vector.
void drawCameraPass(const DrawList& list, DrawOrder order, const D3DXVECTOR3& lightPosition,
    const D3DXMATRIX& view, const RenderContext& context);
// Light passes (materials reduced to their first texture): the shadow casters (render
// flag 1), every entry, or the entries whose flags hold every bit of `mask`.
void drawCasters(const DrawList& list, DrawOrder order, const RenderContext& context);
void drawAll(const DrawList& list, DrawOrder order, const RenderContext& context);
void drawMasked(const DrawList& list, DrawOrder order, std::uint32_t mask, const RenderContext& context);
