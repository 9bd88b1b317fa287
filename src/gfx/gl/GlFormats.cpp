// The format table: Direct3D's little-endian ARGB words upload as BGRA with the reversed
// packed types, so locked memory goes to GL unchanged.
#include "gfx/gl/GlFormats.h"

namespace gl {
namespace {

const FormatInfo kFormats[] = {
    {D3DFMT_A8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, false, 4, false, 0, false, false, Swizzle::none},
    {D3DFMT_X8R8G8B8, GL_RGB8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, false, 4, false, 0, false, true, Swizzle::none},
    {D3DFMT_R5G6B5, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, false, 2, false, 0, false, true, Swizzle::none},
    {D3DFMT_X1R5G5B5, GL_RGB5, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, false, 2, false, 0, false, true, Swizzle::none},
    {D3DFMT_A1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, false, 2, false, 0, false, false, Swizzle::none},
    {D3DFMT_A4R4G4B4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, false, 2, false, 0, false, false, Swizzle::none},
    {D3DFMT_L8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, false, 1, false, 0, false, true, Swizzle::luminance},
    {D3DFMT_A8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, false, 1, false, 0, false, false, Swizzle::alpha},
    // Luminance in the low byte, alpha in the high one: red and green of GL_RG8.
    {D3DFMT_A8L8, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, false, 2, false, 0, false, false, Swizzle::luminanceAlpha},
    {D3DFMT_DXT1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, true, 8, false, 0, false, false, Swizzle::none},
    // The premultiplied kinds store their blocks as DXT3 and DXT5 do; sampling returns
    // the stored colours either way.
    {D3DFMT_DXT2, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, true, 16, false, 0, false, false, Swizzle::none},
    {D3DFMT_DXT3, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, true, 16, false, 0, false, false, Swizzle::none},
    {D3DFMT_DXT4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, true, 16, false, 0, false, false, Swizzle::none},
    {D3DFMT_DXT5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, true, 16, false, 0, false, false, Swizzle::none},
    {D3DFMT_V8U8, GL_RG8_SNORM, GL_RG, GL_BYTE, false, 2, false, 0, false, false, Swizzle::bump},
    {D3DFMT_D24S8, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, false, 4, true, 24, true, false, Swizzle::none},
    {D3DFMT_D24X8, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, false, 4, true, 24, false, false, Swizzle::none},
    {D3DFMT_D24X4S4, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, false, 4, true, 24, true, false, Swizzle::none},
    {D3DFMT_D32, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, false, 4, true, 32, false, false, Swizzle::none},
    {D3DFMT_D16, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, false, 2, true, 16, false, false, Swizzle::none},
};

} // namespace

const FormatInfo* findFormat(D3DFORMAT format)
{
    for (const FormatInfo& info : kFormats)
        if (info.format == format)
            return &info;
    return nullptr;
}

unsigned rowPitch(const FormatInfo& info, unsigned width)
{
    if (info.compressed)
        return ((width + 3) / 4) * info.bytes;
    return width * info.bytes;
}

unsigned rowCount(const FormatInfo& info, unsigned height)
{
    return info.compressed ? (height + 3) / 4 : height;
}

} // namespace gl
