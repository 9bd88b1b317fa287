// The D3DX services on the OpenGL device, headless: a loaded texture copied texel for texel
// with its colour key, and text drawn by a font, read back from the back buffer.
#include "gfx/ComPtr.h"
#include "gfx/PresentParameters.h"
#include "gfx/d3dx8.h"
#include "gfx/gl/GlDevice.h"
#include "gfx/gl/GlDeviceOptions.h"

#include <stb/stb_image_write.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Draws through D3DX on the OpenGL device and checks the colours that reach the back buffer. The
// fixture creates a headless 64 x 64 device, turns lighting and depth testing off and clears to
// black, so whatever is not black was drawn by the test. Each test then draws between BeginScene
// and EndScene and reads the pixels back without presenting. The textured quad uses this vertex
// struct, whose field order and size must match the vertex format set on the device.
struct TexturedVertex { // D3DFVF_XYZRHW | D3DFVF_TEX1
    float x, y, z, rhw, u, v;
};

// Write callback for stb_image_write; context is the vector that collects the output. Appending
// copies the bytes and works however many pieces the encoder delivers.
void appendBytes(void* context, void* data, int size)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    out->insert(out->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
}

class D3DXOnOpenGLTest : public ::testing::Test {
protected:
    static constexpr UINT size = 64;

    void SetUp() override
    {
        gl::setHeadless(true);
        direct3d.attach(Direct3DCreate8(D3D_SDK_VERSION));
        ASSERT_TRUE(direct3d);
        parameters = windowedPresentParameters(size, size);
        ASSERT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters,
                                         device.addressOf()),
                  D3D_OK);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    }

    // Reads the whole buffer back for a single pixel, so loops over many pixels should call
    // readBackBuffer once instead. Rows start at the top, and the bytes R, G, B, A are reordered:
    // FF 00 00 FF becomes 0xFFFF0000.
    std::uint32_t pixel(UINT x, UINT y) // as 0xAARRGGBB
    {
        std::vector<std::uint8_t> rgba;
        UINT w = 0, h = 0;
        EXPECT_TRUE(gl::readBackBuffer(device.get(), rgba, w, h));
        const std::uint8_t* p = &rgba[(std::size_t(y) * w + x) * 4];
        return (DWORD(p[3]) << 24) | (DWORD(p[0]) << 16) | (DWORD(p[1]) << 8) | p[2];
    }

    ComPtr<IDirect3D8> direct3d;
    ComPtr<IDirect3DDevice8> device;
    // Kept as a member because the font test hands the same parameters to Reset.
    D3DPRESENT_PARAMETERS parameters{};
};

} // namespace

TEST_F(D3DXOnOpenGLTest, LoadedTextureIsCopiedTexelForTexelWithItsColourKey)
{
    // 4 x 4: a colour per quadrant, the top-left texel the key colour.
    std::vector<std::uint8_t> rgba;
    const std::uint32_t quadrants[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // Integer division picks the quadrant: x = 3, y = 0 gives index 1 (green), and x = 0,
            // y = 3 gives index 2 (blue).
            std::uint32_t c = quadrants[(y / 2) * 2 + x / 2];
            if (x == 0 && y == 0) c = 0xFFFF00FF;
            rgba.insert(rgba.end(), {std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c), 0xFF});
        }
    std::vector<std::uint8_t> png;
    // The final 16 is the row stride: 4 texels of 4 bytes.
    stbi_write_png_to_func(appendBytes, &png, 4, 4, 4, rgba.data(), 16);

    ComPtr<IDirect3DTexture8> texture;
    // D3DX_DEFAULT takes width and height from the image, so the 4 x 4 picture is not rescaled.
    // The colour key includes alpha, and it matches because the texels were written with alpha
    // 0xFF.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(device.get(), png.data(), UINT(png.size()), D3DX_DEFAULT,
                                                  D3DX_DEFAULT, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                  D3DX_DEFAULT, 0xFFFF00FF, nullptr, nullptr, texture.addressOf()),
              D3D_OK);

    // A texel-aligned quad at 8..12 (edges at -0.5), texture only.
    device->SetTexture(0, texture.get());
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_TEX1);
    // Pixel centres lie on whole numbers in Direct3D 8, so edges at 7.5 and 11.5 cover pixels 8 to
    // 11. Pixel 8 samples u = 0.5 / 4 = 0.125, the centre of texel 0; without the half-pixel shift
    // samples would fall on texel borders.
    const TexturedVertex quad[4] = {{7.5f, 7.5f, 0, 1, 0, 0}, {11.5f, 7.5f, 0, 1, 1, 0}, {7.5f, 11.5f, 0, 1, 0, 1},
                                    {11.5f, 11.5f, 0, 1, 1, 1}};
    device->BeginScene();
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
    device->EndScene();

    EXPECT_EQ(pixel(8, 8) & 0x00FFFFFF, 0x000000u); // keyed: transparent black
    // The neighbour of the keyed texel stays red, so the key removed one texel and did not bleed.
    EXPECT_EQ(pixel(9, 8) & 0x00FFFFFF, 0xFF0000u);
    EXPECT_EQ(pixel(10, 8) & 0x00FFFFFF, 0x00FF00u);
    EXPECT_EQ(pixel(8, 11) & 0x00FFFFFF, 0x0000FFu);
    EXPECT_EQ(pixel(11, 11) & 0x00FFFFFF, 0xFFFF00u);
    EXPECT_EQ(pixel(12, 12) & 0x00FFFFFF, 0x000000u);
}

TEST_F(D3DXOnOpenGLTest, FontDrawsWhiteGlyphsInsideItsBoxAndAllowsAReset)
{
    LOGFONT logFont{};
    logFont.lfHeight = 40;
    logFont.lfWeight = 400;
    logFont.lfCharSet = 238;
    std::strcpy(logFont.lfFaceName, "Verdana");
    ComPtr<ID3DXFont> font;
    ASSERT_EQ(D3DXCreateFontIndirect(device.get(), &logFont, font.addressOf()), D3D_OK);

    RECT box{4, 12, 60, 52};
    device->BeginScene();
    EXPECT_EQ(font->DrawTextA("I", 1, &box, DT_SINGLELINE | DT_CENTER, 0xFFFFFFFF), 40);
    device->EndScene();

    // The stem of the I is white in the middle of the box; outside the box stays black.
    int white = 0, outside = 0;
    std::vector<std::uint8_t> rgba;
    UINT w = 0, h = 0;
    ASSERT_TRUE(gl::readBackBuffer(device.get(), rgba, w, h));
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x) {
            const std::uint8_t* p = &rgba[(std::size_t(y) * w + x) * 4];
            const bool lit = p[0] > 0 || p[1] > 0 || p[2] > 0;
            // Right and bottom are exclusive, as in any RECT: column 60 and row 52 already count
            // as outside.
            const bool inBox = LONG(x) >= box.left && LONG(x) < box.right && LONG(y) >= box.top && LONG(y) < box.bottom;
            if (lit && !inBox) ++outside;
            // White needs all three channels at 255, so antialiased edges do not count, whereas a
            // single faint channel is enough to count as lit outside the box.
            if (p[0] == 255 && p[1] == 255 && p[2] == 255 && inBox) ++white;
        }
    EXPECT_EQ(outside, 0);
    EXPECT_GT(white, 40); // a stem about 4 pixels wide and 29 high
    // The centre of the box is ((4 + 60) / 2, (12 + 52) / 2) = (32, 32), where DT_CENTER puts the
    // stem.
    EXPECT_EQ(pixel(32, 32) & 0x00FFFFFF, 0xFFFFFFu);

    // The font holds nothing that stops a reset.
    EXPECT_EQ(device->Reset(&parameters), D3D_OK);
}
