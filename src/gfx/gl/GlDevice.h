// Extensions of the OpenGL device that Direct3D 8 did not have: reading pictures back,
// counting shader compiles. Each accepts any device and fails on one not made here.
#pragma once

#include "gfx/d3d8.h"

#include <cstdint>
#include <vector>

namespace gl {

// The back buffer as rows of RGBA bytes, top row first. False if the device is not ours.
bool readBackBuffer(IDirect3DDevice8* device, std::vector<std::uint8_t>& rgba, UINT& width, UINT& height);
// A render-target (or texture level) surface as rows of RGBA bytes, top row first.
bool readSurface(IDirect3DDevice8* device, IDirect3DSurface8* surface, std::vector<std::uint8_t>& rgba);
// GLSL shader objects compiled by the device so far (0 for a device not ours).
std::uint64_t programCompileCount(IDirect3DDevice8* device);

} // namespace gl
