// D3DX fonts on the recording device: measuring with DT_CALCRECT, the quads drawn, the
// states restored afterwards, code pages and device resets.
#include "gfx/CodePages.h"
#include "gfx/PresentParameters.h"
#include "gfx/ComPtr.h"
#include "gfx/d3dx8.h"
#include "gfx/recording/RecordingDevice.h"
#include "gfx/recording/RecordingDirect3D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace recording;

namespace {

struct FontVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};

LOGFONT scrollFont(LONG height = 40)
{
    LOGFONT font{};
    font.lfHeight = height;
    font.lfWeight = 400;
    font.lfCharSet = 238;
    std::strcpy(font.lfFaceName, "Verdana");
    return font;
}

class D3DXFontTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        direct3d = createRecordingDirect3D();
        D3DPRESENT_PARAMETERS p = windowedPresentParameters(640, 480, D3DFMT_D24X8);
        ASSERT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p,
                                         device.addressOf()),
                  D3D_OK);
        recording = direct3d->lastDevice();
        const LOGFONT logFont = scrollFont();
        ASSERT_EQ(D3DXCreateFontIndirect(device.get(), &logFont, font.addressOf()), D3D_OK);
    }

    RECT measure(const char* text, DWORD format = DT_CALCRECT | DT_SINGLELINE, RECT rect = {0, 0, 0, 0})
    {
        font->DrawTextA(text, INT(std::strlen(text)), &rect, format, 0);
        return rect;
    }

    // The vertices of the user-pointer draws since the log was last cleared.
    std::vector<FontVertex> drawnVertices()
    {
        std::vector<FontVertex> vertices;
        for (const RecordedCall& call : direct3d->log().callsNamed("DrawPrimitiveUP")) {
            const std::size_t count = call.vertexData.size() / sizeof(FontVertex);
            const auto* first = reinterpret_cast<const FontVertex*>(call.vertexData.data());
            vertices.insert(vertices.end(), first, first + count);
        }
        return vertices;
    }

    ComPtr<RecordingDirect3D> direct3d;
    ComPtr<IDirect3DDevice8> device;
    RecordingDevice* recording = nullptr;
    ComPtr<ID3DXFont> font;
};

} // namespace

TEST_F(D3DXFontTest, MeasuresSingleLinesAtTheCellHeight)
{
    const RECT x = measure("X");
    EXPECT_EQ(x.top, 0);
    EXPECT_EQ(x.bottom, 40); // a positive lfHeight is the cell height
    EXPECT_GT(x.right, 10);
    EXPECT_LT(x.right, 40);

    const RECT xx = measure("XX");
    EXPECT_EQ(xx.right, 2 * x.right);
    const RECT offset = measure("X", DT_CALCRECT | DT_SINGLELINE, {100, 50, 100, 50});
    EXPECT_EQ(offset.left, 100);
    EXPECT_EQ(offset.right, 100 + x.right);
    EXPECT_EQ(offset.bottom, 90);

    // Proportional: "i" is narrower than "W"; a space has width but no pixels.
    EXPECT_LT(measure("i").right, measure("W").right);
    EXPECT_GT(measure(" ").right, 0);

    // Line breaks end lines unless DT_SINGLELINE; the return value is the height.
    RECT two{0, 0, 0, 0};
    EXPECT_EQ(font->DrawTextA("Ab\r\nA", -1, &two, DT_CALCRECT, 0), 80);
    EXPECT_EQ(two.right, measure("Ab").right);
    EXPECT_EQ(measure("Ab\nA").bottom, 40);

    // A negative lfHeight is the character height: the cell is taller.
    ComPtr<ID3DXFont> small;
    const LOGFONT characterHeight = scrollFont(-20);
    ASSERT_EQ(D3DXCreateFontIndirect(device.get(), &characterHeight, small.addressOf()), D3D_OK);
    RECT r{0, 0, 0, 0};
    small->DrawTextA("X", 1, &r, DT_CALCRECT | DT_SINGLELINE, 0);
    EXPECT_GT(r.bottom, 20);
    EXPECT_LT(r.bottom, 30);
}

TEST_F(D3DXFontTest, DrawsOneTexturedQuadPerVisibleGlyph)
{
    const RECT x = measure("X");
    direct3d->log().clear();
    RECT box{10, 20, 500, 60};
    EXPECT_EQ(font->DrawTextA("X X", 3, &box, DT_SINGLELINE, 0xFFFFFFFF), 40);

    const std::vector<FontVertex> vertices = drawnVertices();
    ASSERT_EQ(vertices.size(), 12u); // two glyphs, the space draws nothing
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (const FontVertex& v : vertices) {
        EXPECT_EQ(v.colour, 0xFFFFFFFFu);
        EXPECT_EQ(v.rhw, 1.0f);
        minX = std::min(minX, v.x), maxX = std::max(maxX, v.x);
        minY = std::min(minY, v.y), maxY = std::max(maxY, v.y);
        EXPECT_GE(v.u, 0.0f);
        EXPECT_LE(v.u, 1.0f);
    }
    // Both glyphs lie inside the box, on pixel edges (whole numbers minus one half).
    EXPECT_GE(minX, 9.5f);
    EXPECT_LE(maxX, 10.0f + 3 * x.right);
    EXPECT_GE(minY, 19.5f);
    EXPECT_LE(maxY, 59.5f);
    EXPECT_EQ(minX - std::floor(minX), 0.5f);
    // The second X starts one "X " further on than the first.
    EXPECT_FLOAT_EQ(vertices[6].x - vertices[0].x, float(measure("X ").right));

}

TEST_F(D3DXFontTest, GlyphTexelsAreWhiteWithCoverageInAlpha)
{
    // Between Begin and End the font's states stay set, so its atlas is still bound.
    ASSERT_EQ(font->Begin(), D3D_OK);
    direct3d->log().clear();
    RECT box{0, 0, 100, 40};
    font->DrawTextA("O", 1, &box, DT_SINGLELINE, 0xFFFFFFFF);
    IDirect3DBaseTexture8* bound = recording->boundTexture(0);
    ASSERT_NE(bound, nullptr);
    auto* atlas = static_cast<IDirect3DTexture8*>(bound);
    const std::vector<FontVertex> quad = drawnVertices();
    ASSERT_EQ(quad.size(), 6u);

    D3DSURFACE_DESC desc;
    ASSERT_EQ(atlas->GetLevelDesc(0, &desc), D3D_OK);
    ASSERT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(atlas->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const UINT u0 = UINT(quad[0].u * desc.Width), v0 = UINT(quad[0].v * desc.Height);
    const UINT u1 = UINT(quad[5].u * desc.Width), v1 = UINT(quad[5].v * desc.Height);
    int opaque = 0, partial = 0, other = 0;
    for (UINT v = v0; v < v1; ++v)
        for (UINT u = u0; u < u1; ++u) {
            const DWORD texel = static_cast<const DWORD*>(locked.pBits)[v * (locked.Pitch / 4) + u];
            if ((texel & 0x00FFFFFF) != 0x00FFFFFF) ++other;
            const DWORD alpha = texel >> 24;
            opaque += alpha == 255;
            partial += alpha > 0 && alpha < 255;
        }
    atlas->UnlockRect(0);
    EXPECT_EQ(other, 0);
    EXPECT_GT(opaque, 20);  // the ring of the O
    EXPECT_GT(partial, 10); // its antialiased edges
    // The quad is exactly as large as its texel rectangle (one texel per pixel).
    EXPECT_FLOAT_EQ(quad[5].x - quad[0].x, float(u1 - u0));
    EXPECT_FLOAT_EQ(quad[5].y - quad[0].y, float(v1 - v0));
    ASSERT_EQ(font->End(), D3D_OK);
    EXPECT_EQ(recording->boundTexture(0), nullptr);
}

TEST_F(D3DXFontTest, RestoresTheStatesItChanged)
{
    ComPtr<IDirect3DTexture8> mine;
    ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, mine.addressOf()), D3D_OK);
    device->SetTexture(0, mine.get());
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetVertexShader(0x112);
    const DeviceState before = recording->state();

    RECT box{0, 0, 512, 40};
    font->DrawTextA("Moonquarry", -1, &box, DT_SINGLELINE | DT_CENTER, 0xFF00FF00);

    const DeviceState& after = recording->state();
    EXPECT_EQ(after.renderStates, before.renderStates);
    EXPECT_EQ(after.stageStates, before.stageStates);
    EXPECT_EQ(after.vertexShader, 0x112u);
    EXPECT_EQ(recording->boundTexture(0), mine.get());
    EXPECT_EQ(recording->stateBlockCount(), 0u);

    // During the draw the glyphs were blended with the vertex colour.
    const auto vertices = drawnVertices();
    ASSERT_FALSE(vertices.empty());
    EXPECT_EQ(vertices[0].colour, 0xFF00FF00u);
    // DT_CENTER: the text sits around the middle of the box.
    float minX = 1e9f, maxX = -1e9f;
    for (const FontVertex& v : vertices) minX = std::min(minX, v.x), maxX = std::max(maxX, v.x);
    EXPECT_NEAR((minX + maxX) / 2, 256.0f, 6.0f);
}

TEST_F(D3DXFontTest, ClipsToTheBoxUnlessNoClip)
{
    direct3d->log().clear();
    RECT narrow{0, 0, 30, 40};
    font->DrawTextA("WWWW", 4, &narrow, DT_SINGLELINE, 0xFFFFFFFF);
    for (const FontVertex& v : drawnVertices()) EXPECT_LE(v.x, 29.5f);

    direct3d->log().clear();
    font->DrawTextA("WWWW", 4, &narrow, DT_SINGLELINE | DT_NOCLIP, 0xFFFFFFFF);
    float maxX = 0;
    for (const FontVertex& v : drawnVertices()) maxX = std::max(maxX, v.x);
    EXPECT_GT(maxX, 60.0f);
}

TEST_F(D3DXFontTest, TheFontDoesNotHoldUpADeviceReset)
{
    RECT box{0, 0, 200, 40};
    font->DrawTextA("Reset", -1, &box, DT_SINGLELINE, 0xFFFFFFFF);
    EXPECT_TRUE(recording->heldDefaultPoolResources().empty());
    D3DPRESENT_PARAMETERS p = recording->presentParameters();
    ASSERT_EQ(device->Reset(&p), D3D_OK);
    // Drawing goes on after the reset with the same glyphs.
    direct3d->log().clear();
    EXPECT_EQ(font->DrawTextA("Reset", -1, &box, DT_SINGLELINE, 0xFFFFFFFF), 40);
    EXPECT_EQ(drawnVertices().size(), 30u);
    EXPECT_EQ(direct3d->log().count("CreateTexture"), 0u);
}

TEST_F(D3DXFontTest, FacesFallBackAndKeepTheirDescription)
{
    LOGFONT unknown = scrollFont();
    std::strcpy(unknown.lfFaceName, "No Such Face Anywhere");
    unknown.lfWeight = 700;
    ComPtr<ID3DXFont> fallback;
    ASSERT_EQ(D3DXCreateFontIndirect(device.get(), &unknown, fallback.addressOf()), D3D_OK);
    LOGFONT described{};
    ASSERT_EQ(fallback->GetLogFont(&described), D3D_OK);
    EXPECT_STREQ(described.lfFaceName, "No Such Face Anywhere");
    RECT r{0, 0, 0, 0};
    fallback->DrawTextA("X", 1, &r, DT_CALCRECT | DT_SINGLELINE, 0);
    EXPECT_EQ(r.bottom, 40);

    EXPECT_EQ(D3DXCreateFontIndirect(device.get(), nullptr, fallback.addressOf()), D3DERR_INVALIDCALL);
}

TEST(CodePages, CharacterSetsSelectTheirCodePage)
{
    struct Case {
        BYTE charSet;
        const char* bytes;
        std::u32string expected;
    };
    const Case cases[] = {
        {238, "\xC8\x9A\xE8\xB9", U"\u010C\u0161\u010D\u0105"}, // Č š č ą
        {238, "Az\x80", U"Az\u20AC"},
        {204, "\xC0\xFF", U"\u0410\u044F"},
        {0, "\xC8\x80\x81", U"\u00C8\u20AC\u0081"}, // 0x81 is undefined and kept
        {1, "\xE9", U"\u00E9"},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeCodePage(c.charSet, c.bytes), c.expected) << int(c.charSet);

    // The font reads its bytes in its code page: Č (0xC8 in 1250) is not È (0xC8 in 1252).
    EXPECT_NE(decodeCodePage(238, "\xC8"), decodeCodePage(0, "\xC8"));
}
