// Direct3D 8 surface formats and the OpenGL formats that hold them.
#pragma once

#include "gfx/d3d8.h"

#include <epoxy/gl.h>

namespace gl {

// Channels GL reads differently from Direct3D.
enum class Swizzle : unsigned char {
    none,
    bump,           // V8U8: (du, dv, 1, 1)
    luminance,      // L8: (l, l, l, 1)
    alpha,          // A8: (0, 0, 0, a)
    luminanceAlpha, // A8L8: (l, l, l, a)
};

struct FormatInfo {
    D3DFORMAT format;
    GLenum internalFormat;
    GLenum uploadFormat; // pixel format of glTexSubImage2D, 0 for compressed
    GLenum uploadType;
    bool compressed;     // 4 x 4 blocks of blockBytes
    unsigned bytes;      // bytes per pixel, or per block when compressed
    bool depth;
    unsigned depthBits;  // of a depth format: the units of a shadow-map reference
    bool stencil;
    bool opaque;         // alpha reads as 1 (X8R8G8B8, R5G6B5, ...)
    Swizzle swizzle;     // how the GL channels read as Direct3D's
};

// The GL storage of a format, or null when there is none. Which formats the device
// offers for which use is gfx/DeviceCapabilities' decision.
const FormatInfo* findFormat(D3DFORMAT format);

// Bytes of one row of `width` pixels (of 4-pixel blocks for compressed formats).
unsigned rowPitch(const FormatInfo& info, unsigned width);
// Rows of the memory image of a level `height` pixels high.
unsigned rowCount(const FormatInfo& info, unsigned height);

} // namespace gl
