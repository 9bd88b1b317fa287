// Sizes and layouts of the Direct3D 8 pixel formats: how many bytes a surface of a format
// takes, its row pitch, and whether it is stored in 4 x 4 compressed blocks.
#pragma once

#include "gfx/d3d8.h"

#include <cstddef>

// Bits per pixel of an uncompressed format (0 for compressed or unknown formats).
UINT formatBitsPerPixel(D3DFORMAT format);
bool isCompressedFormat(D3DFORMAT format);
bool isDepthFormat(D3DFORMAT format);
// Bytes of one 4 x 4 block of a compressed format (8 for DXT1, 16 for DXT2..5).
UINT compressedBlockBytes(D3DFORMAT format);
// Bytes of one row of pixels (of blocks, for compressed formats); 0 for unknown formats.
UINT formatRowPitch(D3DFORMAT format, UINT width);
// Number of pixel rows (block rows, for compressed formats).
UINT formatRowCount(D3DFORMAT format, UINT height);
std::size_t formatSurfaceBytes(D3DFORMAT format, UINT width, UINT height);
// Number of levels of a full mip chain down to 1 x 1.
UINT fullMipLevelCount(UINT width, UINT height);
