// Conversion of pixels between 32-bit ARGB (D3DCOLOR layout) and the texture formats the
// D3DX loaders write, DXT block compression and decompression, and the filters used to
// resize images and build mip chains.
#pragma once

#include "gfx/d3d8.h"

#include <cstdint>
#include <vector>

// An image in A8R8G8B8, rows top to bottom, no padding.
struct ArgbImage {
    UINT width = 0;
    UINT height = 0;
    std::vector<std::uint32_t> pixels;

    ArgbImage() = default;
    ArgbImage(UINT w, UINT h) : width(w), height(h), pixels(std::size_t(w) * h, 0) {}
    std::uint32_t& at(UINT x, UINT y) { return pixels[std::size_t(y) * width + x]; }
    std::uint32_t at(UINT x, UINT y) const { return pixels[std::size_t(y) * width + x]; }
};

// True for the formats encodeArgb can write and decodeToArgb can read.
bool isConvertibleFormat(D3DFORMAT format);

// Writes the image in `format` into rows of `pitch` bytes (block rows for DXT formats).
// Signed V8U8 stores red - 128 as U and green - 128 as V.
bool encodeArgb(const ArgbImage& image, D3DFORMAT format, std::uint8_t* destination, UINT pitch);
// Reads rows of `pitch` bytes in `format` into ARGB (V8U8 as red = U + 128, green = V + 128).
bool decodeToArgb(D3DFORMAT format, const std::uint8_t* source, UINT width, UINT height, UINT pitch,
                  ArgbImage& image);

// Replaces every pixel equal to `key` (all 32 bits) with transparent black.
void applyColourKey(ArgbImage& image, D3DCOLOR key);

// Resizes with a D3DX_FILTER_* mode: NONE copies and crops (new pixels black), POINT takes
// the nearest pixel, every other mode averages the covered area.
ArgbImage resizeImage(const ArgbImage& image, UINT width, UINT height, DWORD filter);
// The next mip level: half the size (at least 1), each pixel the average of its 2 x 2
// parents (the nearest parent with D3DX_FILTER_POINT).
ArgbImage nextMipLevel(const ArgbImage& image, DWORD filter);
