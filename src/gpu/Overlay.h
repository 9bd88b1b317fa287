// Drawing in pre-transformed back-buffer pixels over whatever is on screen: a
// textured rectangle, a filled rectangle and a one-pixel frame. Used by the loading
// screen, the 2D effects and the projector pass.
#pragma once

#include "gfx/d3d8.h"
#include "gpu/DeviceContext.h"

// Vertices as the overlay sends them: pixel centres (x - 0.5, y - 0.5), z 1, rhw 1.
struct OverlayTexturedVertex {
    float x, y, z, rhw;
    float u, v;
};
struct OverlayColouredVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};
static_assert(sizeof(OverlayTexturedVertex) == 24 && sizeof(OverlayColouredVertex) == 20);

// The texture (none for null) stretched over (left, top, right, bottom), texture
// coordinates (0,0) at the top left to (1,1) at the bottom right.
void drawTexturedRect(const DeviceContext& context, const RECT& rect, IDirect3DBaseTexture8* texture);
// The rectangle in one ARGB colour.
void fillRect(const DeviceContext& context, const RECT& rect, D3DCOLOR colour);
// A one-pixel outline inside the rectangle: top row, left column, bottom row and
// right column, as one list of eight triangles.
void drawFrame(const DeviceContext& context, const RECT& rect, D3DCOLOR colour);
