// Sizes and layouts of the Direct3D 8 pixel formats.
#include "gfx/FormatInfo.h"

// Turns a format into the sizes needed to lay out a surface in memory. Two lookups are the base:
// bits per pixel for plain formats and bytes per 4 x 4 block for DXT ones, each giving 0 for a
// format it does not list. Row pitch, row count and total bytes are computed from these, so a new
// format must enter the right lookup first.
UINT formatBitsPerPixel(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A2B10G10R10:
    case D3DFMT_G16R16:
    case D3DFMT_X8L8V8U8:
    case D3DFMT_Q8W8V8U8:
    case D3DFMT_V16U16:
    case D3DFMT_W11V11U10:
    case D3DFMT_A2W10V10U10:
    case D3DFMT_D32:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4:
    case D3DFMT_INDEX32:
        return 32;
    case D3DFMT_R8G8B8:
        return 24;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8R3G3B2:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8P8:
    case D3DFMT_A8L8:
    case D3DFMT_V8U8:
    case D3DFMT_L6V5U5:
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D16:
    case D3DFMT_D15S1:
    case D3DFMT_INDEX16:
    case D3DFMT_UYVY:
    case D3DFMT_YUY2:
        return 16;
    case D3DFMT_R3G3B2:
    case D3DFMT_A8:
    case D3DFMT_P8:
    case D3DFMT_L8:
    case D3DFMT_A4L4:
        return 8;
    default:
        return 0;
    }
}

bool isCompressedFormat(D3DFORMAT format)
{
    return compressedBlockBytes(format) != 0;
}

bool isDepthFormat(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D32:
    case D3DFMT_D15S1:
    case D3DFMT_D24S8:
    case D3DFMT_D16:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4:
        return true;
    default:
        return false;
    }
}

UINT compressedBlockBytes(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_DXT1:
        return 8;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        return 16;
    default:
        return 0;
    }
}

UINT formatRowPitch(D3DFORMAT format, UINT width)
{
    // A width of 5 takes (5 + 3) / 4 = 2 blocks, 16 bytes, in DXT1, and (5 * 24 + 7) / 8 = 15
    // bytes in R8G8B8: rows are packed, not padded to four bytes.
    if (const UINT block = compressedBlockBytes(format)) return ((width + 3) / 4) * block;
    return (width * formatBitsPerPixel(format) + 7) / 8;
}

UINT formatRowCount(D3DFORMAT format, UINT height)
{
    return isCompressedFormat(format) ? (height + 3) / 4 : height;
}

std::size_t formatSurfaceBytes(D3DFORMAT format, UINT width, UINT height)
{
    // Widened before multiplying, so the product is formed in size_t.
    return std::size_t(formatRowPitch(format, width)) * formatRowCount(format, height);
}

UINT fullMipLevelCount(UINT width, UINT height)
{
    UINT levels = 1;
    // The longer side decides: 256 x 64 gives 9 levels, the height staying at 1 for the last two.
    while (width > 1 || height > 1) {
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
        ++levels;
    }
    return levels;
}
