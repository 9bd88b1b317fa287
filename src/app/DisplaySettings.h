// What the user chose for the display (adapter and full-screen mode), the list of
// modes the adapter's hardware device accepts, and snapping a wanted mode onto it.
#pragma once

#include "gfx/d3d8.h"

#include <vector>

struct DisplaySettings {
    UINT adapter = 0;
    D3DDEVTYPE deviceType = D3DDEVTYPE_HAL;
    D3DDISPLAYMODE mode { 1024, 768, 200, D3DFMT_X8R8G8B8 };
    std::vector<D3DDISPLAYMODE> validModes;
    bool windowed = false;
};

// 32, 24, 16, 15 or 0 bits.
int bitDepth(D3DFORMAT format);

// Compares width, height, refresh rate, then bit depth: negative, 0 or positive.
int compareModes(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b);

// Fills validModes with the adapter's modes that its hardware device accepts,
// at least 640 x 480 with a known bit depth, in enumeration order.
void collectValidModes(IDirect3D8& direct3d, DisplaySettings& settings);

// Moves mode onto one of the candidates (nothing happens when there is none): the
// same one when it is there, else the largest candidate below it in mode order that
// is above the first candidate, else the first candidate.
void snapMode(D3DDISPLAYMODE& mode, const std::vector<D3DDISPLAYMODE>& candidates);
// Moves mode onto a valid mode.
void snapMode(DisplaySettings& settings);
