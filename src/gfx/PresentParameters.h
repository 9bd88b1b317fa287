// Presentation parameters: those of a windowed device with one back buffer, as offscreen
// drawing, the tests and the benchmarks create it, and the rule both devices apply to a
// back-buffer format left unknown.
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

// A back-buffer format of D3DFMT_UNKNOWN asks for the adapter's current display format,
// at CreateDevice and at Reset alike.
inline void fillBackBufferFormat(D3DPRESENT_PARAMETERS& parameters, D3DFORMAT displayFormat)
{
    if (parameters.BackBufferFormat == D3DFMT_UNKNOWN)
        parameters.BackBufferFormat = displayFormat;
}
