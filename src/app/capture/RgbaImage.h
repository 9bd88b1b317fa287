// A view of a picture in 8-bit R, G, B, A bytes, as the back buffer is read back.
#pragma once

#include <cstddef>
#include <cstdint>

struct RgbaImage {
    // First byte of the top row.
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    // Bytes from one row to the row below it; negative for a buffer stored
    // bottom row first (OpenGL read-back order), with pixels at its last row.
    std::ptrdiff_t stride = 0;

    const std::uint8_t* row(int y) const { return pixels + stride * y; }

    // A bottom-up buffer of width x height RGBA pixels (glReadPixels order).
    static RgbaImage bottomUp(const std::uint8_t* buffer, int width, int height)
    {
        const std::ptrdiff_t rowBytes = std::ptrdiff_t(width) * 4;
        return RgbaImage { buffer + rowBytes * (height - 1), width, height, -rowBytes };
    }
    static RgbaImage topDown(const std::uint8_t* buffer, int width, int height)
    {
        return RgbaImage { buffer, width, height, std::ptrdiff_t(width) * 4 };
    }
};
