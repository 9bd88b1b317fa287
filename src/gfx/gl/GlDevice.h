// Extensions of the OpenGL device that Direct3D 8 did not have: reading pictures back,
// warming up the programs of a draw, counting shader compiles. Each accepts any device
// and fails on one not made here.
#pragma once

#include "gfx/d3d8.h"

#include <cstdint>
#include <vector>

namespace gl {

// The back buffer as rows of RGBA bytes, top row first. False if the device is not ours.
bool readBackBuffer(IDirect3DDevice8* device, std::vector<std::uint8_t>& rgba, UINT& width, UINT& height);
// A render-target (or texture level) surface as rows of RGBA bytes, top row first.
bool readSurface(IDirect3DDevice8* device, IDirect3DSurface8* surface, std::vector<std::uint8_t>& rgba);
// Makes ready, while loading, what the first draw of `type` primitives of vertex format
// `fvf` with the device's current states would otherwise make in the middle of a frame:
// the fixed-function program and whatever the driver builds on a first draw. Draws no
// pixel and changes no Direct3D state. False for a device not ours, a lost device, a
// state block being recorded, or an invalid format or primitive type.
bool warmUp(IDirect3DDevice8* device, DWORD fvf, D3DPRIMITIVETYPE type);
// Waits until the device has drawn everything it was given (a frame's time then covers its
// drawing, not only the handing over). False for a device not ours.
bool finishDrawing(IDirect3DDevice8* device);
// GLSL shader objects compiled by the device so far (0 for a device not ours).
std::uint64_t programCompileCount(IDirect3DDevice8* device);

} // namespace gl
