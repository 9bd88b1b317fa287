// Decoding of image files held in memory (PNG, JPEG, BMP, TGA through stb_image; DDS by
// our own reader) into ARGB levels, keeping a DDS file's stored levels for an exact copy.
#pragma once

#include "gfx/PixelConversion.h"
#include "gfx/d3dx8.h"

#include <cstdint>
#include <vector>

struct DecodedImage {
    D3DXIMAGE_INFO info{};
    // Level 0 and, for DDS files with a mip chain, the stored smaller levels.
    std::vector<ArgbImage> levels;
    // The stored bytes of every level, rows packed, when the file's format is a Direct3D
    // format (DDS only); empty otherwise.
    D3DFORMAT storedFormat = D3DFMT_UNKNOWN;
    std::vector<std::vector<std::uint8_t>> storedLevels;
};

// False when the data is not an image we can read, or is damaged.
bool decodeImage(const void* data, std::size_t size, DecodedImage& image);
// Reads only the description (no pixels); false as above.
bool readImageInfo(const void* data, std::size_t size, D3DXIMAGE_INFO& info);
