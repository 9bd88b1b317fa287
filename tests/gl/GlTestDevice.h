// A headless OpenGL device at a small size for image tests, with pixel read-back and a
// few vertex records.
#pragma once

#include "gfx/ComPtr.h"
#include "gfx/PresentParameters.h"
#include "gfx/DeviceState.h"
#include "gfx/d3d8.h"
#include "gfx/gl/GlDevice.h"
#include "gfx/gl/GlDeviceOptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

// Signed ints rather than bytes, so near() can subtract channels and get a negative difference.
struct Rgba {
    int r, g, b, a;
};

// Lets near() print both colours in its failure message.
inline std::ostream& operator<<(std::ostream& out, const Rgba& c)
{
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

// Each channel within `tolerance` of the expected 0..255 value.
inline ::testing::AssertionResult near(const Rgba& actual, const Rgba& expected, int tolerance)
{
    // The bound is inclusive: with tolerance 2, 253 matches 255 but 252 does not.
    if (std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
        std::abs(actual.b - expected.b) <= tolerance && std::abs(actual.a - expected.a) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << actual << ", expected " << expected << " +-" << tolerance;
}

inline int toByte(float v) { return int(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f)); }

// Field order and size must match the vertex format code, since the draw passes raw memory:
// position with rhw (0x004) and diffuse colour (0x040).
struct VertexRhwColour { // 0x44
    float x, y, z, rhw;
    D3DCOLOR colour;
};
struct VertexRhwTex { // 0x104
    float x, y, z, rhw;
    float u, v;
};
// Untransformed position (0x002), normal (0x010) and one texture coordinate set (0x100), in that
// order.
struct VertexNormalTex { // 0x112
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
// The weights must sit between position and normal. The position code 0x00A stands for a position
// with three weights.
struct VertexBlendNormalTex { // 0x11A
    float x, y, z;
    float w0, w1, w2;
    float nx, ny, nz;
    float u, v;
};

// A left-handed perspective projection (D3DXMatrixPerspectiveFovLH).
inline D3DMATRIX perspectiveLH(float fovY, float aspect, float zn, float zf)
{
    // Starts at zero, so _44 stays 0 and _34 makes w the view-space z. With zn 1 and zf 101, _33
    // is 1.01 and _43 is -1.01: z = 1 maps to depth 0 and z = 101 to 1. The planes must differ.
    D3DMATRIX m{};
    float yScale = 1.0f / std::tan(fovY / 2);
    m._11 = yScale / aspect;
    m._22 = yScale;
    m._33 = zf / (zf - zn);
    m._34 = 1.0f;
    m._43 = -zn * zf / (zf - zn);
    return m;
}

// SetUp makes a default device; a test may call createDevice again for another size or format.
// Tests draw, then read back, then inspect pixels.
class GlDeviceTest : public ::testing::Test {
protected:
    static constexpr UINT kWidth = 64, kHeight = 64;

    void SetUp() override { createDevice(kWidth, kHeight, D3DFMT_X8R8G8B8); }

    void createDevice(UINT width, UINT height, D3DFORMAT format, D3DFORMAT depth = D3DFMT_D24S8)
    {
        // Releases the old device before the interface that made it is replaced.
        device.reset();
        gl::setHeadless(true);
        d3d.attach(Direct3DCreate8(D3D_SDK_VERSION));
        ASSERT_TRUE(d3d);
        D3DPRESENT_PARAMETERS pp = windowedPresentParameters(width, height, depth, format);
        // Keeps the values as requested; CreateDevice gets `pp` by pointer and may write to it.
        parameters = pp;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                    device.addressOf()),
                  D3D_OK);
    }

    void readBack()
    {
        // Locals first, so a failed read leaves `width` and `height` as they were.
        UINT w = 0, h = 0;
        ASSERT_TRUE(gl::readBackBuffer(device.get(), pixels, w, h));
        width = w;
        height = h;
    }

    Rgba pixel(UINT x, UINT y) const
    {
        // Needs an earlier readBack() and coordinates inside the image. Rows are packed at four
        // bytes a pixel: (3, 2) at width 64 starts at byte 524.
        const std::uint8_t* p = &pixels[(std::size_t(y) * width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }

    // Reads back and returns one pixel.
    Rgba at(UINT x, UINT y)
    {
        // Copies the whole buffer on each call; to check several pixels of one image, call
        // readBack() once and then pixel().
        readBack();
        return pixel(x, y);
    }

    // A solid-colour texture of the given format filled by `fill(x, y)` (A8R8G8B8 words).
    template <class Fill>
    ComPtr<IDirect3DTexture8> makeTexture(UINT w, UINT h, Fill fill, D3DFORMAT format = D3DFMT_A8R8G8B8)
    {
        ComPtr<IDirect3DTexture8> texture;
        // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_EQ(device->CreateTexture(w, h, 1, 0, format, D3DPOOL_MANAGED, texture.addressOf()), D3D_OK);
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < h; ++y) {
            // Pitch is in bytes and may exceed the texel width, so rows are stepped as bytes
            // before the cast.
            auto* row = reinterpret_cast<std::uint8_t*>(locked.pBits) + std::size_t(y) * locked.Pitch;
            for (UINT x = 0; x < w; ++x) {
                DWORD c = fill(x, y);
                // The 16-bit formats keep each channel's top bits: 0xFFFF8040 becomes 0xFC08 in
                // R5G6B5 and 0xFF84 in A4R4G4B4.
                if (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8)
                    reinterpret_cast<DWORD*>(row)[x] = c;
                else if (format == D3DFMT_R5G6B5)
                    reinterpret_cast<WORD*>(row)[x] =
                        WORD(((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x001F));
                else if (format == D3DFMT_A4R4G4B4)
                    reinterpret_cast<WORD*>(row)[x] = WORD(((c >> 16) & 0xF000) | ((c >> 12) & 0x0F00) |
                                                           ((c >> 8) & 0x00F0) | ((c >> 4) & 0x000F));
            }
        }
        EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
        return texture;
    }

    // A pre-transformed quad over the pixel rectangle, texture coordinates 0..1.
    void drawTexturedRect(float x1, float y1, float x2, float y2, float z = 0.0f)
    {
        // Strip order is top left, top right, bottom left, bottom right, so two triangles cover
        // the rectangle.
        VertexRhwTex quad[4] = {{x1, y1, z, 1, 0, 0}, {x2, y1, z, 1, 1, 0}, {x1, y2, z, 1, 0, 1}, {x2, y2, z, 1, 1, 1}};
        device->SetVertexShader(0x104);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
    }

    void drawColourRect(float x1, float y1, float x2, float y2, D3DCOLOR colour, float z = 0.0f)
    {
        VertexRhwColour quad[4] = {
            {x1, y1, z, 1, colour}, {x2, y1, z, 1, colour}, {x1, y2, z, 1, colour}, {x2, y2, z, 1, colour}};
        // Direct3D 8 takes a vertex format code here; it must match the struct whose size is the
        // stride.
        device->SetVertexShader(0x44);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
    }

    // Declared before `device`, so it is destroyed after it.
    ComPtr<IDirect3D8> d3d;
    ComPtr<IDirect3DDevice8> device;
    D3DPRESENT_PARAMETERS parameters{};
    std::vector<std::uint8_t> pixels;
    // Size of the last image read back, which can differ from kWidth and kHeight.
    UINT width = 0, height = 0;
};
