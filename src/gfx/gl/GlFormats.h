// Direct3D 8 surface formats and the OpenGL formats that hold them.
#pragma once

#include "gfx/d3d8.h"

#include <epoxy/gl.h>

namespace gl {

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
    bool signedRg;       // V8U8: blue and alpha read as 1
    bool renderTarget;   // usable with D3DUSAGE_RENDERTARGET
};

// The entry of a format, or null when the device does not offer it.
const FormatInfo* findFormat(D3DFORMAT format);

// Bytes of one row of `width` pixels (of 4-pixel blocks for compressed formats).
unsigned rowPitch(const FormatInfo& info, unsigned width);
// Rows of the memory image of a level `height` pixels high.
unsigned rowCount(const FormatInfo& info, unsigned height);

} // namespace gl
