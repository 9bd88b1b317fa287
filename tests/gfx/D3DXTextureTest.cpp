// D3DX texture loading on the recording device: every image format decoded, DDS levels
// copied exactly, colour keys, mip chains, format conversion and DXT compression, size
// rounding, requirement checks and damaged input.
#include "gfx/ComPtr.h"
#include "gfx/PresentParameters.h"
#include "gfx/D3DNames.h"
#include "gfx/FormatInfo.h"
#include "gfx/PixelConversion.h"
#include "gfx/d3dx8.h"
#include "gfx/recording/RecordingDevice.h"
#include "gfx/recording/RecordingDirect3D.h"

#include <stb/stb_image_write.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace recording;

namespace {

using Bytes = std::vector<std::uint8_t>;

// An encoder may call this several times for one image, so each piece is appended rather than
// assigned. The context pointer must be a live Bytes.
void appendBytes(void* context, void* data, int size)
{
    auto* out = static_cast<Bytes*>(context);
    out->insert(out->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
}

// RGBA pixels for stb_image_write.
struct Rgba {
    std::uint8_t r, g, b, a;
};

Bytes writePng(int w, int h, const std::vector<Rgba>& pixels)
{
    Bytes out;
    // The row stride of w * 4 matches Rgba, whose four one-byte members leave no padding, so the
    // vector can be passed as packed pixels. It must hold w * h entries.
    stbi_write_png_to_func(appendBytes, &out, w, h, 4, pixels.data(), w * 4);
    return out;
}

// Takes the stb writers that need neither a stride nor a quality, here BMP and TGA. PNG and JPEG
// have an extra argument and are called directly.
Bytes writeWith(int (*writer)(stbi_write_func*, void*, int, int, int, const void*), int w, int h, int components,
                const std::vector<std::uint8_t>& data)
{
    Bytes out;
    writer(appendBytes, &out, w, h, components, data.data());
    return out;
}

void put32(Bytes& out, DWORD v)
{
    // Writes the lowest byte first, as DDS files store numbers, whatever the host's byte order:
    // 0x80123456 becomes 56 34 12 80.
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

// The same BMP stored top-down: rows in reverse order and a negative height.
Bytes topDownBmp(Bytes bmp, int height, std::size_t rowBytes)
{
    // Bytes 10 to 13 of a BMP hold the position of its pixel data. memcpy avoids reading a DWORD
    // through a byte pointer that may not be aligned.
    DWORD offset = 0;
    std::memcpy(&offset, &bmp[10], 4);
    const std::int32_t negative = -height;
    // The height is a signed 32-bit field at byte 22, and a negative value tells the decoder that
    // the first stored row is the top one.
    std::memcpy(&bmp[22], &negative, 4);
    // Swaps rows from the outside inwards, so a height of 4 exchanges 0 with 3 and 1 with 2, and
    // an odd middle row stays in place. rowBytes must include any padding to a multiple of four.
    for (int y = 0; y < height / 2; ++y)
        std::swap_ranges(bmp.begin() + std::ptrdiff_t(offset + y * rowBytes),
                         bmp.begin() + std::ptrdiff_t(offset + (y + 1) * rowBytes),
                         bmp.begin() + std::ptrdiff_t(offset + (height - 1 - y) * rowBytes));
    return bmp;
}

// A DDS header: mask-described formats when fourCC is 0.
Bytes ddsHeader(UINT width, UINT height, UINT mipCount, DWORD fourCC, DWORD pfFlags = 0, DWORD bits = 0,
                DWORD r = 0, DWORD g = 0, DWORD b = 0, DWORD a = 0)
{
    // The result is 128 bytes: the 4-byte mark and a header of 124. Field order and the runs of
    // zeros matter, because readers find the fields by position.
    Bytes out{'D', 'D', 'S', ' '};
    put32(out, 124);
    put32(out, 0x1007 | (mipCount > 1 ? 0x20000 : 0));
    put32(out, height);
    put32(out, width);
    put32(out, 0);
    put32(out, 0);
    put32(out, mipCount);
    for (int i = 0; i < 11; ++i) put32(out, 0);
    put32(out, 32);
    // A fourCC takes over the pixel format flags, so pfFlags counts only when fourCC is 0. The bit
    // count and masks are written in both cases.
    put32(out, fourCC ? 0x4 : pfFlags);
    put32(out, fourCC);
    put32(out, bits);
    put32(out, r);
    put32(out, g);
    put32(out, b);
    put32(out, a);
    put32(out, 0x1000);
    for (int i = 0; i < 4; ++i) put32(out, 0);
    return out;
}

void appendPixels(Bytes& out, std::initializer_list<DWORD> argb, UINT count = 1)
{
    // Repeats the whole list count times: {0x80123456} with a count of 4 adds 16 bytes, enough for
    // a 2 x 2 level of 32-bit pixels.
    for (UINT i = 0; i < count; ++i)
        for (DWORD v : argb) put32(out, v);
}

// A card whose textures have power-of-two sizes only.
AdapterConfig powerOfTwoAdapter()
{
    AdapterConfig adapter = capableAdapter();
    // Both bits have to change. With the conditional flag left set, the card would still offer
    // other sizes under restrictions, and the rounding tests would lose their premise.
    adapter.caps.TextureCaps = (adapter.caps.TextureCaps | D3DPTEXTURECAPS_POW2) & ~D3DPTEXTURECAPS_NONPOW2CONDITIONAL;
    return adapter;
}

class D3DXTextureTest : public ::testing::Test {
protected:
    void SetUp() override { createDevice(capableAdapter()); }

    // Runs before each test and again inside tests that need a weaker card. The adapter is taken
    // by value, so it must be fully configured before the call.
    void createDevice(AdapterConfig adapter)
    {
        // The old device is let go before the Direct3D object it came from is replaced.
        device.reset();
        direct3d = createRecordingDirect3D({adapter});
        D3DPRESENT_PARAMETERS p = windowedPresentParameters(640, 480, D3DFMT_UNKNOWN);
        ASSERT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p,
                                         device.addressOf()),
                  D3D_OK);
    }

    // Loads with the size taken from the file and reports a result other than the expected one. It
    // does so with EXPECT, which doesn't stop the test, so callers check the returned pointer
    // before they use it. The default key of 0 means no colour keying.
    ComPtr<IDirect3DTexture8> load(const Bytes& file, UINT levels, D3DFORMAT format, D3DCOLOR key = 0,
                                   D3DXIMAGE_INFO* info = nullptr, HRESULT expected = D3D_OK)
    {
        ComPtr<IDirect3DTexture8> texture;
        EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(device.get(), file.data(), UINT(file.size()), D3DX_DEFAULT,
                                                      D3DX_DEFAULT, levels, 0, format, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                      D3DX_DEFAULT, key, info, nullptr, texture.addressOf()),
                  expected);
        return texture;
    }

    static D3DSURFACE_DESC describe(IDirect3DTexture8* texture, UINT level = 0)
    {
        // Zeroed first, so a failed call yields an empty description instead of stray values.
        D3DSURFACE_DESC desc{};
        EXPECT_EQ(texture->GetLevelDesc(level, &desc), D3D_OK);
        return desc;
    }

    // Returns a level's bytes without the padding a lock may put between rows, so the result can
    // be compared directly with file data.
    static Bytes levelBytes(IDirect3DTexture8* texture, UINT level)
    {
        const D3DSURFACE_DESC desc = describe(texture, level);
        D3DLOCKED_RECT locked;
        EXPECT_EQ(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        const UINT rowBytes = formatRowPitch(desc.Format, desc.Width);
        Bytes out;
        // Rows are counted in storage units. An 8 x 4 DXT1 level is one row of two 8-byte blocks,
        // not four rows of pixels.
        for (UINT row = 0; row < formatRowCount(desc.Format, desc.Height); ++row) {
            // Steps by the pitch of the lock but copies just rowBytes, which is what drops the
            // padding.
            const auto* start = static_cast<std::uint8_t*>(locked.pBits) + std::size_t(row) * locked.Pitch;
            out.insert(out.end(), start, start + rowBytes);
        }
        texture->UnlockRect(level);
        return out;
    }

    // Decodes a level to ARGB, so tests can compare colours whatever the texture's format. The
    // pitch passed on is the packed one, because levelBytes has already removed the lock's own.
    static ArgbImage levelPixels(IDirect3DTexture8* texture, UINT level)
    {
        const D3DSURFACE_DESC desc = describe(texture, level);
        const Bytes bytes = levelBytes(texture, level);
        ArgbImage image;
        EXPECT_TRUE(decodeToArgb(desc.Format, bytes.data(), desc.Width, desc.Height,
                                 formatRowPitch(desc.Format, desc.Width), image));
        return image;
    }

    // Members are destroyed in reverse order, so the device goes before the Direct3D object.
    ComPtr<RecordingDirect3D> direct3d;
    ComPtr<IDirect3DDevice8> device;
};

// Compares the four channels one by one. On packed values a single step of red would count as
// 65536. The casts to int keep a negative difference from wrapping.
void expectColourNear(std::uint32_t actual, std::uint32_t expected, int tolerance)
{
    for (int shift = 0; shift < 32; shift += 8)
        EXPECT_NEAR(int((actual >> shift) & 0xFF), int((expected >> shift) & 0xFF), tolerance)
            << std::hex << "actual " << actual << " expected " << expected;
}

} // namespace

TEST_F(D3DXTextureTest, DecodesEveryImageFormat)
{
    // 4 x 4 pixels: four colour bands by row.
    const std::uint32_t rows[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    // The same picture is kept twice, since the PNG writer is given four components and the BMP,
    // TGA and JPEG writers three.
    std::vector<Rgba> rgba;
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const std::uint32_t c = rows[y];
            rgba.push_back({std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c), 0xFF});
            rgb.insert(rgb.end(), {std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c)});
        }
    Bytes jpeg;
    stbi_write_jpg_to_func(appendBytes, &jpeg, 4, 4, 3, rgb.data(), 100);
    // The masks describe 32-bit ARGB, so the 16 DWORDs appended next are read as A8R8G8B8. The DDS
    // case below expects exactly that format.
    Bytes dds = ddsHeader(4, 4, 1, 0, 0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    for (std::uint32_t c : rows) appendPixels(dds, {c}, 4);

    struct Case {
        const char* name;
        Bytes file;
        D3DXIMAGE_FILEFORMAT fileFormat;
        // What the file holds and what the texture gets can differ: with D3DFMT_UNKNOWN, 24-bit
        // R8G8B8 files end up in X8R8G8B8 textures.
        D3DFORMAT imageFormat;
        D3DFORMAT textureFormat;
        // JPEG is lossy even at quality 100, and hard colour bands inside one 8 x 8 block suit it
        // badly, so its case allows 40 steps. The other formats must match exactly.
        int tolerance;
    };
    // The top-down case passes 12 bytes per row: 4 pixels of 3 bytes, already a multiple of four
    // and so without padding.
    const Case cases[] = {
        {"png", writePng(4, 4, rgba), D3DXIFF_PNG, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, 0},
        {"bmp", writeWith(stbi_write_bmp_to_func, 4, 4, 3, rgb), D3DXIFF_BMP, D3DFMT_R8G8B8, D3DFMT_X8R8G8B8, 0},
        {"top-down bmp", topDownBmp(writeWith(stbi_write_bmp_to_func, 4, 4, 3, rgb), 4, 12), D3DXIFF_BMP,
         D3DFMT_R8G8B8, D3DFMT_X8R8G8B8, 0},
        {"tga", writeWith(stbi_write_tga_to_func, 4, 4, 3, rgb), D3DXIFF_TGA, D3DFMT_R8G8B8, D3DFMT_X8R8G8B8, 0},
        {"jpeg", jpeg, D3DXIFF_JPG, D3DFMT_R8G8B8, D3DFMT_X8R8G8B8, 40},
        {"dds", dds, D3DXIFF_DDS, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        D3DXIMAGE_INFO info{};
        ComPtr<IDirect3DTexture8> texture = load(c.file, 1, D3DFMT_UNKNOWN, 0, &info);
        ASSERT_TRUE(texture);
        EXPECT_EQ(info.ImageFileFormat, c.fileFormat);
        EXPECT_EQ(info.Format, c.imageFormat);
        EXPECT_EQ(info.Width, 4u);
        EXPECT_EQ(describe(texture.get()).Format, c.textureFormat);
        const ArgbImage pixels = levelPixels(texture.get(), 0);
        // One column is enough because each row has a single colour. An image loaded upside down
        // would show white instead of red at y = 0.
        for (UINT y = 0; y < 4; ++y) expectColourNear(pixels.at(1, y), rows[y], c.tolerance);
    }

    // The plain call takes every default: full mip chain, the image's format, managed pool.
    ComPtr<IDirect3DTexture8> plain;
    const Bytes png = writePng(4, 4, rgba);
    ASSERT_EQ(D3DXCreateTextureFromFileInMemory(device.get(), png.data(), UINT(png.size()), plain.addressOf()), D3D_OK);
    // The sizes 4, 2 and 1 make three levels.
    EXPECT_EQ(plain->GetLevelCount(), 3u);
    EXPECT_EQ(describe(plain.get()).Pool, D3DPOOL_MANAGED);
}

TEST_F(D3DXTextureTest, DdsLevelsAreCopiedAsStored)
{
    // Level 1 is not the average of level 0: a stored level must win over a generated one.
    Bytes argb = ddsHeader(4, 4, 3, 0, 0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    appendPixels(argb, {0xFF000000}, 16);
    appendPixels(argb, {0x80123456}, 4);
    appendPixels(argb, {0x40ABCDEF}, 1);
    ComPtr<IDirect3DTexture8> texture = load(argb, D3DX_DEFAULT, D3DFMT_A8R8G8B8);
    ASSERT_TRUE(texture);
    ASSERT_EQ(texture->GetLevelCount(), 3u);
    EXPECT_EQ(levelPixels(texture.get(), 1).at(1, 1), 0x80123456u);
    EXPECT_EQ(levelPixels(texture.get(), 2).at(0, 0), 0x40ABCDEFu);

    // DXT1 and V8U8 data reach the texture byte for byte.
    Bytes dxt = ddsHeader(8, 4, 1, D3DFMT_DXT1);
    // Sixteen bytes are two DXT1 blocks, which is all an 8 x 4 level holds. The comparison uses
    // bytes because blocks that were decoded and compressed again could look alike and still
    // differ.
    const Bytes blocks = {0x1F, 0xF8, 0xE0, 0x07, 0x1B, 0xE4, 0x1B, 0xE4, 0x00, 0xF8, 0x1F, 0x00, 0xFF, 0x00, 0xFF, 0x00};
    dxt.insert(dxt.end(), blocks.begin(), blocks.end());
    texture = load(dxt, 1, D3DFMT_DXT1);
    ASSERT_TRUE(texture);
    EXPECT_EQ(levelBytes(texture.get(), 0), blocks);

    // Two masks of eight bits within 16-bit pixels describe V8U8, so the 2 x 2 level takes the 8
    // bytes that follow.
    Bytes bump = ddsHeader(2, 2, 1, 0, 0x80000, 16, 0xFF, 0xFF00, 0, 0);
    const Bytes uv = {0x81, 0x7F, 0x00, 0x10, 0xF0, 0x80, 0x7F, 0x81};
    bump.insert(bump.end(), uv.begin(), uv.end());
    texture = load(bump, 1, D3DFMT_V8U8);
    ASSERT_TRUE(texture);
    EXPECT_EQ(describe(texture.get()).Format, D3DFMT_V8U8);
    EXPECT_EQ(levelBytes(texture.get(), 0), uv);
}

TEST_F(D3DXTextureTest, ColourKeyTurnsExactMatchesIntoTransparentBlack)
{
    std::vector<Rgba> pixels(16, Rgba{0xFF, 0x00, 0xFF, 0xFF});
    // Index 5 is pixel (1, 1) in a row of four, and index 6 is (2, 1).
    pixels[5] = {0xFE, 0x00, 0xFF, 0xFF}; // one step off: kept
    pixels[6] = {0x10, 0x20, 0x30, 0xFF};
    const Bytes png = writePng(4, 4, pixels);

    ComPtr<IDirect3DTexture8> texture = load(png, 1, D3DFMT_A8R8G8B8, 0xFFFF00FF);
    ASSERT_TRUE(texture);
    const ArgbImage image = levelPixels(texture.get(), 0);
    // The whole pixel becomes zero, not just its alpha, so filtering can't bring the key colour
    // back.
    EXPECT_EQ(image.at(0, 0), 0x00000000u);
    EXPECT_EQ(image.at(1, 1), 0xFFFE00FFu);
    EXPECT_EQ(image.at(2, 1), 0xFF102030u);

    // Compressed to DXT1, the keyed pixels stay transparent (the one-bit alpha mode).
    texture = load(png, 1, D3DFMT_DXT1, 0xFFFF00FF);
    ASSERT_TRUE(texture);
    const ArgbImage dxt = levelPixels(texture.get(), 0);
    EXPECT_EQ(dxt.at(0, 0) >> 24, 0u);
    EXPECT_EQ(dxt.at(3, 3) >> 24, 0u);
    EXPECT_EQ(dxt.at(2, 1) >> 24, 0xFFu);
    // The end colours of a block have 5 or 6 bits per channel and the block serves another colour
    // too, hence the wide tolerance.
    expectColourNear(dxt.at(2, 1), 0xFF102030u, 24);

    // An opaque key does not match pixels with another alpha.
    texture = load(png, 1, D3DFMT_A8R8G8B8, 0x00FF00FF);
    EXPECT_EQ(levelPixels(texture.get(), 0).at(0, 0), 0xFFFF00FFu);
}

TEST_F(D3DXTextureTest, MipChainsAreBoxFilteredAndSizesRoundedToPowersOfTwo)
{
    // A checkerboard averages to grey in every smaller level.
    std::vector<Rgba> checker;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // Every 2 x 2 square holds two black and two white pixels: (0 + 0 + 255 + 255) / 4 =
            // 127.5, which has to round up to 0x80. Later levels average equal greys and keep that
            // value.
            const std::uint8_t v = (x + y) % 2 ? 0xFF : 0x00;
            checker.push_back({v, v, v, 0xFF});
        }
    ComPtr<IDirect3DTexture8> texture = load(writePng(8, 8, checker), D3DX_DEFAULT, D3DFMT_A8R8G8B8);
    ASSERT_TRUE(texture);
    ASSERT_EQ(texture->GetLevelCount(), 4u);
    // Starts at 1 because level 0 is still the checkerboard. The widths are 4, 2 and 1.
    for (UINT level = 1; level < 4; ++level) {
        const ArgbImage image = levelPixels(texture.get(), level);
        EXPECT_EQ(image.width, 8u >> level);
        EXPECT_EQ(image.at(0, 0), 0xFF808080u) << "level " << level;
    }
    texture = load(writePng(8, 8, checker), 1, D3DFMT_A8R8G8B8);
    EXPECT_EQ(texture->GetLevelCount(), 1u);

    // 6 x 3 becomes 8 x 4 on a card of power-of-two textures; the image info keeps 6 x 3.
    createDevice(powerOfTwoAdapter());
    // A single colour can't be changed by resampling, so the pixel checks can be exact although
    // the image is enlarged.
    std::vector<Rgba> wide(18, Rgba{0x40, 0x80, 0xC0, 0xFF});
    D3DXIMAGE_INFO info{};
    texture = load(writePng(6, 3, wide), 1, D3DFMT_X8R8G8B8, 0, &info);
    ASSERT_TRUE(texture);
    EXPECT_EQ(info.Width, 6u);
    EXPECT_EQ(info.Height, 3u);
    EXPECT_EQ(describe(texture.get()).Width, 8u);
    EXPECT_EQ(describe(texture.get()).Height, 4u);
    // Pixel (7, 3) lies outside the 6 x 3 original. Finding the colour there shows that the image
    // was stretched and not padded.
    EXPECT_EQ(levelPixels(texture.get(), 0).at(7, 3), 0xFF4080C0u);
}

TEST_F(D3DXTextureTest, ConvertsToTheRequestedFormats)
{
    // A gradient with varying alpha survives each conversion within its precision (the
    // colours of each 4 x 4 block lie on a line, which DXT blocks represent well).
    const UINT size = 16;
    // Colour depends on x alone and alpha on y alone. Red runs from 0 to 240 and alpha from 255
    // down to 135, so nothing overflows a byte, and alpha stays in the upper half, where the DXT1
    // case expects opaque pixels.
    std::vector<Rgba> gradient;
    for (UINT y = 0; y < size; ++y)
        for (UINT x = 0; x < size; ++x)
            gradient.push_back({std::uint8_t(x * 16), std::uint8_t(x * 8), std::uint8_t(128 + x * 4),
                                std::uint8_t(255 - y * 8)});
    const Bytes png = writePng(int(size), int(size), gradient);
    struct Case {
        D3DFORMAT format;
        // Allowances follow the step size. Five bits give steps of about 8, so rounding is off by
        // up to 4; four bits give steps of 17, so by up to about 9.
        int colourTolerance;
        int alphaTolerance; // -1: the format has no alpha (reads back opaque)
    };
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, 0, 0}, {D3DFMT_X8R8G8B8, 0, -1}, {D3DFMT_R5G6B5, 4, -1}, {D3DFMT_A4R4G4B4, 9, 9},
        {D3DFMT_DXT1, 14, -1},   {D3DFMT_DXT3, 14, 9},     {D3DFMT_DXT5, 14, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(d3dFormatName(c.format));
        ComPtr<IDirect3DTexture8> texture = load(png, 1, c.format);
        ASSERT_TRUE(texture);
        ASSERT_EQ(describe(texture.get()).Format, c.format);
        const ArgbImage image = levelPixels(texture.get(), 0);
        // Collects the largest error over all 256 pixels, so a bad format gives one message with
        // its worst value instead of hundreds.
        int worstColour = 0, worstAlpha = 0;
        for (UINT y = 0; y < size; ++y)
            for (UINT x = 0; x < size; ++x) {
                const Rgba& want = gradient[y * size + x];
                const std::uint32_t got = image.at(x, y);
                worstColour = std::max({worstColour, std::abs(int((got >> 16) & 0xFF) - want.r),
                                        std::abs(int((got >> 8) & 0xFF) - want.g), std::abs(int(got & 0xFF) - want.b)});
                const int alphaWanted = c.alphaTolerance < 0 ? 255 : want.a;
                worstAlpha = std::max(worstAlpha, std::abs(int(got >> 24) - alphaWanted));
            }
        EXPECT_LE(worstColour, c.colourTolerance);
        // Turns -1 into 0: a format without alpha must read back as exactly 255.
        EXPECT_LE(worstAlpha, std::max(c.alphaTolerance, 0));
    }

    // V8U8 stores red and green as signed offsets from 128.
    std::vector<Rgba> bump(16, Rgba{0x90, 0x70, 0xFF, 0xFF});
    ComPtr<IDirect3DTexture8> texture = load(writePng(4, 4, bump), 1, D3DFMT_V8U8);
    ASSERT_TRUE(texture);
    const Bytes bytes = levelBytes(texture.get(), 0);
    // V8U8 has two bytes per pixel, U first, so blue and alpha are lost. 0x70 gives -16, which is
    // 0xF0 in two's complement.
    EXPECT_EQ(bytes[0], 0x10); // U = 0x90 - 128
    EXPECT_EQ(bytes[1], 0xF0); // V = 0x70 - 128 = -16
}

TEST_F(D3DXTextureTest, RequirementsRoundSizesAndReplaceFormats)
{
    AdapterConfig limited = powerOfTwoAdapter();
    // Each format removed here is requested by a case below, which shows whether a replacement is
    // found. The device copies the configuration, so this has to come before createDevice.
    limited.textureFormats.erase(D3DFMT_DXT1);
    limited.textureFormats.erase(D3DFMT_V8U8);
    limited.renderTargetFormats.erase(D3DFMT_A4R4G4B4);
    limited.depthTextureFormats.erase(D3DFMT_D32);
    limited.caps.MaxTextureWidth = limited.caps.MaxTextureHeight = 1024;
    createDevice(limited);

    struct Case {
        UINT width, height, levels;
        DWORD usage;
        D3DFORMAT format;
        HRESULT result;
        UINT wantWidth, wantHeight, wantLevels;
        D3DFORMAT wantFormat;
    };
    // 768 rounds up to 1024. Default sizes become 256, with 9 levels down to 1. 300 x 20 becomes
    // 512 x 32, and 0 levels means the full chain of 10. 4000 is cut to the card's limit of 1024
    // while its 3 levels stay. V8U8 gets no substitute and fails.
    const Case cases[] = {
        {1024, 768, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3D_OK, 1024, 1024, 1, D3DFMT_X8R8G8B8},
        {512, 512, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A4R4G4B4, D3D_OK, 512, 512, 1, D3DFMT_A8R8G8B8},
        {D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_DXT1, D3D_OK, 256, 256, 9, D3DFMT_A8R8G8B8},
        {300, 20, 0, 0, D3DFMT_R5G6B5, D3D_OK, 512, 32, 10, D3DFMT_R5G6B5},
        {4000, 4000, 3, 0, D3DFMT_A8R8G8B8, D3D_OK, 1024, 1024, 3, D3DFMT_A8R8G8B8},
        {512, 512, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D32, D3D_OK, 512, 512, 1, D3DFMT_D24S8},
        {64, 64, 1, 0, D3DFMT_V8U8, D3DERR_NOTAVAILABLE, 64, 64, 1, D3DFMT_V8U8},
    };
    for (const Case& c : cases) {
        // The function writes its answers over its arguments, so each case works on copies.
        UINT width = c.width, height = c.height, levels = c.levels;
        D3DFORMAT format = c.format;
        EXPECT_EQ(D3DXCheckTextureRequirements(device.get(), &width, &height, &levels, c.usage, &format,
                                               D3DPOOL_DEFAULT),
                  c.result)
            << c.width << "x" << c.height << " " << c.format;
        if (c.result != D3D_OK) continue;
        EXPECT_EQ(width, c.wantWidth);
        EXPECT_EQ(height, c.wantHeight);
        EXPECT_EQ(levels, c.wantLevels);
        EXPECT_EQ(format, c.wantFormat);
    }

    // A DXT1 request on this device loads as A8R8G8B8.
    std::vector<Rgba> pixels(16, Rgba{1, 2, 3, 255});
    // Loading applies the same replacement as the check above, and the caller still gets D3D_OK.
    // Callers therefore need to ask the texture for its real format.
    ComPtr<IDirect3DTexture8> texture = load(writePng(4, 4, pixels), 1, D3DFMT_DXT1);
    ASSERT_TRUE(texture);
    EXPECT_EQ(describe(texture.get()).Format, D3DFMT_A8R8G8B8);
}

TEST_F(D3DXTextureTest, DamagedInputFailsWithoutCreatingATexture)
{
    std::vector<Rgba> pixels(16, Rgba{1, 2, 3, 255});
    Bytes png = writePng(4, 4, pixels);
    Bytes truncatedPng(png.begin(), png.begin() + png.size() / 2);
    Bytes garbage(64, 0x5A);
    // 64 x 64 pixels of 4 bytes need 16384 bytes, and just 40 follow the header.
    Bytes shortDds = ddsHeader(64, 64, 1, 0, 0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    appendPixels(shortDds, {0xFF000000}, 10);
    // The level would have 2^29 blocks per side, or 2^61 bytes. A size computed in 32 bits would
    // wrap to a small number and let the file pass.
    Bytes hugeDds = ddsHeader(0x7FFFFFFF, 0x7FFFFFFF, 1, D3DFMT_DXT1);
    Bytes cubeDds = ddsHeader(4, 4, 1, D3DFMT_DXT1);
    // Byte 112 of the file, 108 into the header, is where the second capabilities field begins.
    // The bytes 00 02 make it 0x200.
    cubeDds[4 + 108] = 0x00;
    cubeDds[4 + 109] = 0x02; // caps2: cube map
    Bytes headerOnly = ddsHeader(4, 4, 1, D3DFMT_DXT5);
    // Cuts into the 128-byte header itself, before the pixel format is complete.
    headerOnly.resize(60);

    direct3d->log().clear();
    int index = 0;
    for (const Bytes* file : {&truncatedPng, &garbage, &shortDds, &hugeDds, &cubeDds, &headerOnly}) {
        SCOPED_TRACE(index++);
        ComPtr<IDirect3DTexture8> texture = load(*file, 1, D3DFMT_A8R8G8B8, 0, nullptr, D3DXERR_INVALIDDATA);
        EXPECT_FALSE(texture);
    }
    // The data has to be rejected before the device is asked for anything, so not even a creation
    // followed by a release is accepted.
    EXPECT_EQ(direct3d->log().count("CreateTexture"), 0u);

    // A device failure is passed on.
    direct3d->log().failCall("CreateTexture", E_OUTOFMEMORY);
    ComPtr<IDirect3DTexture8> texture = load(png, 1, D3DFMT_A8R8G8B8, 0, nullptr, E_OUTOFMEMORY);
    EXPECT_FALSE(texture);
    EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(nullptr, png.data(), UINT(png.size()), 0, 0, 1, 0, D3DFMT_UNKNOWN,
                                                  D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr,
                                                  texture.addressOf()),
              D3DERR_INVALIDCALL);
}
