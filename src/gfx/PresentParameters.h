// Presentation parameters of a windowed device with one back buffer, as offscreen
// drawing, the tests and the benchmarks create it.
#pragma once

#include "gfx/d3d8.h"

// A depth format of D3DFMT_UNKNOWN means no depth-stencil surface.
inline D3DPRESENT_PARAMETERS windowedPresentParameters(UINT width, UINT height, D3DFORMAT depth = D3DFMT_D24S8,
    D3DFORMAT backBuffer = D3DFMT_X8R8G8B8)
{
    D3DPRESENT_PARAMETERS parameters {};
    parameters.BackBufferWidth = width;
    parameters.BackBufferHeight = height;
    parameters.BackBufferFormat = backBuffer;
    parameters.BackBufferCount = 1;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.Windowed = TRUE;
    parameters.EnableAutoDepthStencil = depth != D3DFMT_UNKNOWN;
    parameters.AutoDepthStencilFormat = depth;
    return parameters;
}
