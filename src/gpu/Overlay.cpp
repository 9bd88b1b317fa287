// The overlay drawing operations: block 0 of the screen-quad states, the primitive,
// block 1.
#include "gpu/Overlay.h"

#include "gpu/StateBlockRecorders.h"

namespace {
// Draws filled, textured and outlined rectangles in screen pixels, using vertices that are already
// transformed. Each drawing function builds its vertices on the stack and sets texture and vertex
// format between the two state blocks. The half-pixel shift matches Direct3D 8's pixel centres at
// whole coordinates: x from 10 to 20 becomes 9.5 to 19.5 and covers pixels 10 to 19, so right and
// bottom are exclusive.
OverlayColouredVertex coloured(LONG x, LONG y, D3DCOLOR colour)
{
    return { static_cast<float>(x) - 0.5f, static_cast<float>(y) - 0.5f, 1.0f, 1.0f, colour };
}

// Six vertices of one rectangle as two listed triangles: (top-left, top-right,
// bottom-left) and (bottom-left, top-right, bottom-right).
void appendRectangle(
    OverlayColouredVertex* out, LONG left, LONG top, LONG right, LONG bottom, D3DCOLOR colour)
{
    // Both triangles run clockwise on screen, so culling treats them alike.
    out[0] = coloured(left, top, colour);
    out[1] = coloured(right, top, colour);
    out[2] = coloured(left, bottom, colour);
    out[3] = coloured(left, bottom, colour);
    out[4] = coloured(right, top, colour);
    out[5] = coloured(right, bottom, colour);
}
}

void drawTexturedRect(const DeviceContext& context, const RECT& rect, IDirect3DBaseTexture8* texture)
{
    IDirect3DDevice8* device = &context.device;
    // Texture coordinates 0 and 1 sit on the shifted edges, so a texture as large as the rectangle
    // is sampled at its texel centres.
    float left = static_cast<float>(rect.left) - 0.5f, right = static_cast<float>(rect.right) - 0.5f;
    float top = static_cast<float>(rect.top) - 0.5f, bottom = static_cast<float>(rect.bottom) - 0.5f;
    const OverlayTexturedVertex strip[4] = {
        { left, top, 1.0f, 1.0f, 0.0f, 0.0f },
        { right, top, 1.0f, 1.0f, 1.0f, 0.0f },
        { left, bottom, 1.0f, 1.0f, 0.0f, 1.0f },
        { right, bottom, 1.0f, 1.0f, 1.0f, 1.0f },
    };
    screenQuadStateBlocks().apply(context, 0);
    device->SetTexture(0, texture);
    // The format must match the field order of the vertex struct; XYZRHW makes the device skip
    // transformation and lighting.
    device->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_TEX1);
    // DrawPrimitiveUP leaves stream 0 unset, so later buffered drawing must bind its vertex buffer
    // again.
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(OverlayTexturedVertex));
    screenQuadStateBlocks().apply(context, 1);
}

void fillRect(const DeviceContext& context, const RECT& rect, D3DCOLOR colour)
{
    IDirect3DDevice8* device = &context.device;
    const OverlayColouredVertex strip[4] = {
        coloured(rect.left, rect.top, colour),
        coloured(rect.right, rect.top, colour),
        coloured(rect.left, rect.bottom, colour),
        coloured(rect.right, rect.bottom, colour),
    };
    screenQuadStateBlocks().apply(context, 0);
    // These vertices carry a colour and no texture coordinates, so the texture is unbound.
    device->SetTexture(0, nullptr);
    device->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(OverlayColouredVertex));
    screenQuadStateBlocks().apply(context, 1);
}

void drawFrame(const DeviceContext& context, const RECT& rect, D3DCOLOR colour)
{
    IDirect3DDevice8* device = &context.device;
    // Four edges of six vertices each, drawn below as eight triangles.
    OverlayColouredVertex list[24];
    // Each edge is one pixel thick and lies inside the rectangle: with top 10 and bottom 20, the
    // horizontal edges fill rows 10 and 19.
    appendRectangle(list + 0, rect.left, rect.top, rect.right, rect.top + 1, colour);
    appendRectangle(list + 6, rect.left, rect.top, rect.left + 1, rect.bottom, colour);
    appendRectangle(list + 12, rect.left, rect.bottom - 1, rect.right, rect.bottom, colour);
    appendRectangle(list + 18, rect.right - 1, rect.top, rect.right, rect.bottom, colour);
    screenQuadStateBlocks().apply(context, 0);
    device->SetTexture(0, nullptr);
    device->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 8, list, sizeof(OverlayColouredVertex));
    screenQuadStateBlocks().apply(context, 1);
}
