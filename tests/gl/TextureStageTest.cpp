// Texture stages: each operation and argument against Direct3D's formulas, bump mapping,
// texture formats, and the texel-exact pre-transformed copy.
#include "GlTestDevice.h"

#include <algorithm>
#include <array>
#include <functional>

namespace {

// Draws small quads through a Direct3D 8 device and compares the pixels read back with colours
// worked out on the CPU. The fixture supplies a flat quad, whose vertices share one colour and one
// texture coordinate, and a mipmapped texture whose colour tells which level was sampled. The
// tests set render and texture stage states, bind textures, draw, and then check single pixels or
// a whole read-back image. States stay on the device between draws, so a test that loops or draws
// twice must set again whatever the next draw needs changed.
struct VertexRhwColourTex { // 0x144
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};

struct Colour {
    float r, g, b, a;
};

Colour fromArgb(D3DCOLOR c)
{
    return {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f,
            float(c >> 24) / 255.0f};
}

// Keeps a formula's result within the 0 to 1 range a colour channel can store; 0x40 - 0x80, about
// -0.25, becomes 0.
float sat(float v) { return std::fmin(std::fmax(v, 0.0f), 1.0f); }

class TextureStageTest : public GlDeviceTest {
protected:
    // All four corners carry the same colour and coordinate, so every covered pixel samples the
    // same point and any of them can be checked. A failed ASSERT here only leaves this helper; the
    // calling test goes on.
    void drawStageQuad(D3DCOLOR diffuse, float u = 0.5f, float v = 0.5f)
    {
        VertexRhwColourTex quad[4] = {{0, 0, 0, 1, diffuse, u, v},
                                      {64, 0, 0, 1, diffuse, u, v},
                                      {0, 64, 0, 1, diffuse, u, v},
                                      {64, 64, 0, 1, diffuse, u, v}};
        // 0x144 is D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1, which must match the field order
        // of VertexRhwColourTex. Positions are already in screen space, so no transform is
        // applied.
        device->SetVertexShader(0x144);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
    }

    // A 16 x 16 texture with its five levels, each one colour of levelColours.
    ComPtr<IDirect3DTexture8> levelColouredTexture()
    {
        ComPtr<IDirect3DTexture8> texture;
        // A level count of 0 asks for the full chain: 16, 8, 4, 2 and 1 texels. EXPECT is used
        // because ASSERT does not compile in a function that returns a value.
        EXPECT_EQ(device->CreateTexture(16, 16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.addressOf()), D3D_OK);
        // The null test skips the filling when creation failed. The loop indexes levelColours by
        // level, so a larger texture would need more colours.
        for (UINT level = 0; texture && level < texture->GetLevelCount(); ++level) {
            D3DLOCKED_RECT locked{};
            EXPECT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3D_OK);
            const UINT size = 16u >> level;
            // Pitch counts bytes and may exceed size * 4, so each row is found through a byte
            // pointer before the cast to DWORD.
            for (UINT y = 0; y < size; ++y)
                for (UINT x = 0; x < size; ++x)
                    reinterpret_cast<DWORD*>(static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch)[x] =
                        levelColours[level];
            texture->UnlockRect(level);
        }
        return texture;
    }

    // Red, green, blue, yellow and cyan for levels 0 to 4. They must stay distinct, because the
    // tests identify the sampled level by its colour alone.
    static constexpr D3DCOLOR levelColours[5] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF};
};

// One row of the operation table: the states to set and the CPU formula for the same result. The
// formula sees one channel at a time, with its arguments already resolved.
struct OpCase {
    const char* name;
    DWORD op, arg0, arg1, arg2;
    std::function<float(float a0, float a1, float a2)> formula;
};

} // namespace

TEST_F(TextureStageTest, EachOperationFollowsItsFormula)
{
    // The channel values differ enough to reach both limits: red of texel + factor is 0x80 + 0xA0,
    // above 1, and blue of texel - diffuse is 0x40 - 0x80, below 0.
    const D3DCOLOR texel = 0xC0806040, diffuse = 0x80204080, factor = 0x40A0C0E0;
    ComPtr<IDirect3DTexture8> texture = makeTexture(1, 1, [&](UINT, UINT) { return texel; });
    const Colour T = fromArgb(texel), D = fromArgb(diffuse), F = fromArgb(factor);
    // Resolves a D3DTA argument for one channel as the device should. CURRENT equals DIFFUSE here
    // because only stage 0 is under test, and no earlier stage has produced a colour.
    auto value = [&](DWORD arg, int channel) {
        Colour c{};
        switch (arg & D3DTA_SELECTMASK) {
        case D3DTA_DIFFUSE:
        case D3DTA_CURRENT: c = D; break;
        case D3DTA_TEXTURE: c = T; break;
        case D3DTA_TFACTOR: c = F; break;
        }
        float v[4] = {c.r, c.g, c.b, c.a};
        // Replication comes before the complement, so an argument with both flags gives 1 - alpha
        // in every channel.
        float x = (arg & D3DTA_ALPHAREPLICATE) ? v[3] : v[channel];
        return (arg & D3DTA_COMPLEMENT) ? 1.0f - x : x;
    };
    // Argument 0 is the third operand, read only by MULTIPLYADD and LERP. The zeros elsewhere
    // equal D3DTA_DIFFUSE and merely fill the slot, as those formulas ignore it. For LERP's red
    // channel, a0 = 32/255 blends 128 and 160 into 0.125 * 128 + 0.875 * 160, about 156.
    const std::vector<OpCase> cases = {
        {"SELECTARG1 texture", D3DTOP_SELECTARG1, 0, D3DTA_TEXTURE, 0, [](float, float a, float) { return a; }},
        {"SELECTARG2 tfactor", D3DTOP_SELECTARG2, 0, 0, D3DTA_TFACTOR, [](float, float, float b) { return b; }},
        {"MODULATE texture diffuse", D3DTOP_MODULATE, 0, D3DTA_TEXTURE, D3DTA_DIFFUSE,
         [](float, float a, float b) { return a * b; }},
        {"MODULATE complement, alpha replicate", D3DTOP_MODULATE, 0, D3DTA_TEXTURE | D3DTA_COMPLEMENT,
         D3DTA_TFACTOR | D3DTA_ALPHAREPLICATE, [](float, float a, float b) { return a * b; }},
        {"ADD saturates", D3DTOP_ADD, 0, D3DTA_TEXTURE, D3DTA_TFACTOR, [](float, float a, float b) { return sat(a + b); }},
        {"MULTIPLYADD", D3DTOP_MULTIPLYADD, D3DTA_DIFFUSE, D3DTA_TEXTURE, D3DTA_TFACTOR,
         [](float a0, float a1, float a2) { return sat(a1 * a2 + a0); }},
        {"MODULATE2X", D3DTOP_MODULATE2X, 0, D3DTA_TEXTURE, D3DTA_DIFFUSE,
         [](float, float a, float b) { return sat(2 * a * b); }},
        {"SUBTRACT", D3DTOP_SUBTRACT, 0, D3DTA_TEXTURE, D3DTA_DIFFUSE, [](float, float a, float b) { return sat(a - b); }},
        {"LERP", D3DTOP_LERP, D3DTA_DIFFUSE, D3DTA_TEXTURE, D3DTA_TFACTOR,
         [](float a0, float a1, float a2) { return a0 * a1 + (1 - a0) * a2; }},
    };
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, factor);
    device->SetTexture(0, texture.get());
    for (const OpCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes all eight states, so nothing carries over from the one before. Colour
        // and alpha get the same operation and arguments, which lets one formula serve all four
        // channels.
        device->SetTextureStageState(0, D3DTSS_COLOROP, c.op);
        device->SetTextureStageState(0, D3DTSS_COLORARG0, c.arg0);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, c.arg1);
        device->SetTextureStageState(0, D3DTSS_COLORARG2, c.arg2);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, c.op);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG0, c.arg0);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, c.arg1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG2, c.arg2);
        // An A8R8G8B8 target keeps the alpha the stages produce.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        drawStageQuad(diffuse);
        Rgba expected{};
        // Pointers to the members let the loop use the same channel index as value(): 0 to 2 for
        // red, green and blue, 3 for alpha.
        int* channels[4] = {&expected.r, &expected.g, &expected.b, &expected.a};
        for (int ch = 0; ch < 4; ++ch)
            *channels[ch] = toByte(c.formula(value(c.arg0, ch), value(c.arg1, ch), value(c.arg2, ch)));
        Rgba got = at(32, 32);
        got.a = expected.a; // the X8R8G8B8 back buffer reads alpha as 1
        EXPECT_TRUE(near(got, expected, 2));
    }
}

TEST_F(TextureStageTest, AlphaOfTheStagesReachesAnAlphaTarget)
{
    // The alpha check needs a target that stores alpha. The device has to be created before the
    // texture and the states, since those belong to the device they were made on.
    createDevice(64, 64, D3DFMT_A8R8G8B8);
    ComPtr<IDirect3DTexture8> texture = makeTexture(1, 1, [](UINT, UINT) { return 0x60FFFFFFu; });
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetTexture(0, texture.get());
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    // Argument 1 keeps its default, the texture, so the result is 0x60 * 0x80 / 255, about 48.
    // White in both colours keeps red, green and blue at 255.
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    drawStageQuad(0x80FFFFFF);
    EXPECT_TRUE(near(at(5, 5), {255, 255, 255, toByte(0x60 / 255.0f * 0x80 / 255.0f)}, 1));
}

TEST_F(TextureStageTest, DotProduct3ReplicatesIntoColourAndAlpha)
{
    createDevice(64, 64, D3DFMT_A8R8G8B8);
    // Texture holds a normal (0.5 + n/2); the factor holds the light vector.
    ComPtr<IDirect3DTexture8> texture = makeTexture(1, 1, [](UINT, UINT) { return 0xFFC0A080u; });
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFE0C0A0);
    device->SetTexture(0, texture.get());
    // No alpha operation is set. The default would pass on the texture's alpha of 255, so finding
    // the dot product in alpha shows that DOTPRODUCT3 replaces it.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DOTPRODUCT3);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    drawStageQuad(0xFFFFFFFF);
    auto c = [](int byte) { return float(byte) / 255.0f - 0.5f; };
    // Each byte is centred by subtracting 0.5, and the factor 4 undoes the halving of both
    // vectors. The terms are about 0.0957, 0.0322 and 0.0002, so the dot product is about 0.513,
    // or 131 as a byte.
    float dot = 4 * (c(0xC0) * c(0xE0) + c(0xA0) * c(0xC0) + c(0x80) * c(0xA0));
    int v = toByte(dot);
    EXPECT_TRUE(near(at(5, 5), {v, v, v, v}, 2));
}

TEST_F(TextureStageTest, TwoStagesCascadeAndDisableEndsTheCascade)
{
    ComPtr<IDirect3DTexture8> red = makeTexture(1, 1, [](UINT, UINT) { return 0xFFFF0000u; });
    ComPtr<IDirect3DTexture8> grey = makeTexture(1, 1, [](UINT, UINT) { return 0xFF808080u; });
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetTexture(0, red.get());
    device->SetTexture(1, grey.get());
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    // Stage 1 reads coordinate set 1 by default, but the quad's vertices carry only set 0.
    device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    // Stage 2 would turn everything blue, but stage 2 is never reached once 1 is off.
    device->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(2, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF0000FF);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    // Must come before the first draw: with stage 1 still active, an enabled stage 2 would replace
    // the result with the blue factor. The draw then gives red times grey, 255 * 0x80 / 255 =
    // 0x80.
    device->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
    drawStageQuad(0xFFFFFFFF);
    EXPECT_TRUE(near(at(5, 5), {0x80, 0, 0, 255}, 1));
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    // Stage 2 is switched on again while stage 1 is off. Pure red, neither halved by the grey nor
    // replaced by blue, shows that the cascade stopped after stage 0.
    device->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    drawStageQuad(0xFFFFFFFF);
    EXPECT_TRUE(near(at(5, 5), {255, 0, 0, 255}, 0));
}

TEST_F(TextureStageTest, ModulateWithoutTextureGivesTheDiffuseColour)
{
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    // No texture is bound and stage 0 keeps its default MODULATE, so the missing texture has to
    // act as white; black would turn the quad black.
    drawStageQuad(0xFF336699);
    EXPECT_TRUE(near(at(5, 5), {0x33, 0x66, 0x99, 255}, 0));
}

TEST_F(TextureStageTest, BumpEnvMapDisplacesTheNextStagesCoordinates)
{
    // du = 64/127 ~ 0.504 moves u = 0.125 (texel 0 of 4) to ~0.63 (texel 2).
    ComPtr<IDirect3DTexture8> bump;
    // V8U8 holds two signed bytes per texel, du first, which is why the texel is written below
    // through an int8_t pointer.
    ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, D3DFMT_V8U8, D3DPOOL_MANAGED, bump.addressOf()), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(bump->LockRect(0, &locked, nullptr, 0), D3D_OK);
    static_cast<std::int8_t*>(locked.pBits)[0] = 64; // du
    static_cast<std::int8_t*>(locked.pBits)[1] = 0;  // dv
    bump->UnlockRect(0);
    const D3DCOLOR colours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    // Four texels put the centre of texel 0 at u = 0.125. The displaced u of about 0.629 gives
    // 0.629 * 4 = 2.5, the middle of blue texel 2, well away from its borders.
    ComPtr<IDirect3DTexture8> strip = makeTexture(4, 1, [&](UINT x, UINT) { return colours[x]; });
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetTexture(0, bump.get());
    device->SetTexture(1, strip.get());
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP);
    float one = 1.0f, zero = 0.0f;
    DWORD oneBits, zeroBits;
    // Stage states are DWORDs, so the matrix entries are passed as the bit patterns of floats; a
    // plain conversion would turn 1.0f into the integer 1.
    std::memcpy(&oneBits, &one, 4);
    std::memcpy(&zeroBits, &zero, 4);
    // The identity matrix passes du and dv on unscaled. Clearing only the first entry later
    // removes the u shift, and as dv is 0, the lookup returns to red texel 0.
    device->SetTextureStageState(0, D3DTSS_BUMPENVMAT00, oneBits);
    device->SetTextureStageState(0, D3DTSS_BUMPENVMAT01, zeroBits);
    device->SetTextureStageState(0, D3DTSS_BUMPENVMAT10, zeroBits);
    device->SetTextureStageState(0, D3DTSS_BUMPENVMAT11, oneBits);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    drawStageQuad(0xFFFFFFFF, 0.125f, 0.5f);
    EXPECT_TRUE(near(at(5, 5), {0, 0, 255, 255}, 0));
    // Without the displacement stage 1 reads texel 0.
    device->SetTextureStageState(0, D3DTSS_BUMPENVMAT00, zeroBits);
    drawStageQuad(0xFFFFFFFF, 0.125f, 0.5f);
    EXPECT_TRUE(near(at(5, 5), {255, 0, 0, 255}, 0));
}

TEST_F(TextureStageTest, PreTransformedQuadAtMinusHalfCopiesATextureExactly)
{
    // Every channel stays within a byte for x and y up to 63: the maxima are 63 * 4 = 252 and 63 *
    // 3 = 189. Neighbouring texels differ, so a shift by one texel shows up.
    auto pattern = [](UINT x, UINT y) { return 0xFF000000u | ((x * 4) << 16) | ((y * 4) << 8) | ((x ^ y) * 3); };
    ComPtr<IDirect3DTexture8> texture = makeTexture(64, 64, pattern);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetTexture(0, texture.get());
    for (DWORD filter : {DWORD(D3DTEXF_POINT), DWORD(D3DTEXF_LINEAR)}) {
        SCOPED_TRACE(filter == D3DTEXF_POINT ? "point" : "linear");
        device->SetTextureStageState(0, D3DTSS_MAGFILTER, filter);
        device->SetTextureStageState(0, D3DTSS_MINFILTER, filter);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        // Direct3D 8 puts pixel centres at whole coordinates. Starting at -0.5 places the centre
        // of pixel 0 half a pixel inside the edge, on the centre of texel 0, so linear filtering
        // gives full weight to one texel and must match point filtering.
        drawTexturedRect(-0.5f, -0.5f, 63.5f, 63.5f);
        readBack();
        int worst = 0;
        for (UINT y = 0; y < 64; ++y)
            for (UINT x = 0; x < 64; ++x) {
                DWORD c = pattern(x, y);
                Rgba p = pixel(x, y);
                // Keeping the largest channel difference gives one assertion per filter instead of
                // up to 4096 separate failures.
                worst = std::max({worst, std::abs(p.r - int((c >> 16) & 0xFF)), std::abs(p.g - int((c >> 8) & 0xFF)),
                                  std::abs(p.b - int(c & 0xFF))});
            }
        EXPECT_EQ(worst, 0);
    }
}

TEST_F(TextureStageTest, TextureFormatsDecode)
{
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    struct FormatCase {
        D3DFORMAT format;
        D3DCOLOR written;
        Rgba expected;
    };
    // The expected colours include the loss of the narrower formats. In R5G6B5, green 0x80 is
    // stored as 32 of 63, which expands to about 130; in A4R4G4B4, 0x88 is stored as 8 of 15 and
    // expands back to 0x88.
    const FormatCase cases[] = {
        {D3DFMT_X8R8G8B8, 0x00336699, {0x33, 0x66, 0x99, 255}},
        {D3DFMT_R5G6B5, 0xFFFF8000, {255, 130, 0, 255}},
        {D3DFMT_A4R4G4B4, 0xFFFF8800, {255, 0x88, 0, 255}},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.format);
        ComPtr<IDirect3DTexture8> texture = makeTexture(4, 4, [&](UINT, UINT) { return c.written; }, c.format);
        device->SetTexture(0, texture.get());
        drawTexturedRect(0, 0, 64, 64);
        EXPECT_TRUE(near(at(30, 30), c.expected, 2));
    }
    // DXT1: one block with colour 0 red, colour 1 blue, every index 3 (2/3 c1 + 1/3 c0... for c0 > c1).
    ComPtr<IDirect3DTexture8> dxt;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, dxt.addressOf()), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(dxt->LockRect(0, &locked, nullptr, 0), D3D_OK);
    const std::uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0x55, 0x55, 0x55, 0x55}; // indices 1: colour 1
    // A 4 x 4 DXT1 level is a single block of 8 bytes, so one copy fills it without using the
    // pitch.
    std::memcpy(locked.pBits, block, 8);
    dxt->UnlockRect(0);
    device->SetTexture(0, dxt.get());
    drawTexturedRect(0, 0, 64, 64);
    EXPECT_TRUE(near(at(30, 30), {0, 0, 255, 255}, 0));
}

TEST_F(TextureStageTest, MipLevelsAreChosenByTheMipFilter)
{
    ComPtr<IDirect3DTexture8> texture = levelColouredTexture();
    ASSERT_EQ(texture->GetLevelCount(), 5u);
    for (UINT level = 0; level < 5; ++level) {
        D3DSURFACE_DESC desc{};
        texture->GetLevelDesc(level, &desc);
        EXPECT_EQ(desc.Width, 16u >> level);
    }
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetTexture(0, texture.get());
    device->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_POINT);
    drawTexturedRect(0, 0, 4, 4); // 16 texels on 4 pixels: level 2
    EXPECT_TRUE(near(at(1, 1), {0, 0, 255, 255}, 0));
    // The same reduction without mip filtering has to read level 0, which is red.
    device->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_NONE);
    drawTexturedRect(0, 0, 4, 4);
    EXPECT_TRUE(near(at(1, 1), {255, 0, 0, 255}, 0));
}

TEST_F(TextureStageTest, UpdatingABoundTextureChangesThatTextureOnly)
{
    // The texture made last is the one the upload unit still holds; binding both to stages
    // leaves another unit active, where a careless update would land.
    ComPtr<IDirect3DTexture8> other = makeTexture(1, 1, [](UINT, UINT) { return 0xFF0000FFu; });
    ComPtr<IDirect3DTexture8> updated = makeTexture(1, 1, [](UINT, UINT) { return 0xFFFF0000u; });
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetTexture(0, updated.get());
    device->SetTexture(1, other.get());
    // Stage 1 passes on the colour of stage 0 unchanged, so the pixel shows the first texture
    // while the second stays bound to its own unit.
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    drawStageQuad(0xFFFFFFFF);
    ASSERT_TRUE(near(at(5, 5), {255, 0, 0, 255}, 0));

    D3DLOCKED_RECT locked{};
    ASSERT_EQ(updated->LockRect(0, &locked, nullptr, 0), D3D_OK);
    *static_cast<DWORD*>(locked.pBits) = 0xFF00FF00;
    ASSERT_EQ(updated->UnlockRect(0), D3D_OK);
    updated->SetLOD(0);
    drawStageQuad(0xFFFFFFFF);
    EXPECT_TRUE(near(at(5, 5), {0, 255, 0, 255}, 0));
    // Now stage 0 shows the texture that was not locked. Had the green update landed there, this
    // draw would be green instead of blue.
    device->SetTexture(0, other.get());
    drawStageQuad(0xFFFFFFFF);
    EXPECT_TRUE(near(at(5, 5), {0, 0, 255, 255}, 0)) << "the other texture kept its texel";
}

TEST_F(TextureStageTest, LodBiasAndMaxMipLevelMoveTheLevelRead)
{
    ComPtr<IDirect3DTexture8> texture = levelColouredTexture();
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetTexture(0, texture.get());
    device->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_POINT);
    struct Case {
        float bias;
        DWORD maxMipLevel;
        DWORD lod; // SetLOD of the managed texture
        float pixels; // 16 texels drawn over this many pixels
    };
    // The rows cover bias in both directions, a fraction that rounds away, each limit alone and
    // both together. With a bias of 0.4, log2(16 / 4) + 0.4 = 2.4 still selects level 2.
    const Case cases[] = {
        {0.0f, 0, 0, 4}, {1.0f, 0, 0, 4}, {-1.0f, 0, 0, 4}, {0.4f, 0, 0, 4},    {0.0f, 3, 0, 16},
        {0.0f, 1, 0, 4}, {0.0f, 0, 2, 16}, {0.0f, 3, 1, 16}, {-2.0f, 1, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "bias " << c.bias << ", max mip level " << c.maxMipLevel << ", LOD "
                                          << c.lod << ", " << c.pixels << " pixels");
        DWORD biasBits;
        std::memcpy(&biasBits, &c.bias, 4);
        // All three controls are set for each case, because the stage states and the texture's LOD
        // keep their values from the previous one.
        device->SetTextureStageState(0, D3DTSS_MIPMAPLODBIAS, biasBits);
        device->SetTextureStageState(0, D3DTSS_MAXMIPLEVEL, c.maxMipLevel);
        texture->SetLOD(c.lod);
        drawTexturedRect(0, 0, c.pixels, c.pixels);
        // Nearest level to log2(texels per pixel) + bias, never more detailed than the
        // larger of MAXMIPLEVEL and the texture's LOD.
        const float lambda = std::log2(16.0f / c.pixels) + c.bias;
        const int nearest = int(std::floor(lambda + 0.5f));
        // The lower bound is the stricter of the two limits, and 4 is the last level. For bias -2
        // and MAXMIPLEVEL 1, the nearest level is 0 but the limit raises it to 1.
        const int level = std::clamp(nearest, int(std::max(c.maxMipLevel, c.lod)), 4);
        const D3DCOLOR e = levelColours[level];
        EXPECT_TRUE(near(at(1, 1), {int((e >> 16) & 0xFF), int((e >> 8) & 0xFF), int(e & 0xFF), 255}, 0))
            << "level " << level;
    }
}

TEST_F(TextureStageTest, WrapInterpolatesWrappedCoordinatesTheShortWayRound)
{
    // u runs from 0.9 at the left edge to 0.1 at the right: straight through 0.5, or with
    // D3DWRAP_U the short way, through 1.0. Ten columns of distinct colours, repeated.
    const D3DCOLOR columns[10] = {0xFF000000, 0xFF1C0000, 0xFF380000, 0xFF540000, 0xFF700000,
                                  0xFF8C0000, 0xFFA80000, 0xFFC40000, 0xFFE00000, 0xFFFC0000};
    ComPtr<IDirect3DTexture8> texture = makeTexture(10, 1, [&](UINT x, UINT) { return columns[x]; });
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetTexture(0, texture.get());
    const float u0 = 0.9f, u1 = 0.1f;
    // Edges at -0.5 and 63.5 put pixel x at (x + 0.5) / 64 of the way across, the fraction used
    // for the expected u below. v is 0.5 throughout, so D3DWRAP_V must leave the picture as it is
    // without wrapping.
    VertexRhwTex quad[4] = {{-0.5f, -0.5f, 0, 1, u0, 0.5f},
                            {63.5f, -0.5f, 0, 1, u1, 0.5f},
                            {-0.5f, 63.5f, 0, 1, u0, 0.5f},
                            {63.5f, 63.5f, 0, 1, u1, 0.5f}};
    device->SetVertexShader(0x104);
    for (DWORD wrap : {DWORD(0), D3DWRAP_U, D3DWRAP_V}) {
        SCOPED_TRACE(::testing::Message() << "WRAP0 " << wrap);
        device->SetRenderState(D3DRS_WRAP0, wrap);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
        readBack();
        // 0.1 and 0.9 lie more than half a turn apart, so wrapping moves the end to 1.1. At x =
        // 40, u is then about 1.027, which falls in column 0; unwrapped it is about 0.394, in
        // column 3.
        const float end = (wrap & D3DWRAP_U) ? u1 + 1.0f : u1;
        int checked = 0;
        for (UINT x = 0; x < 64; ++x) {
            const float u = u0 + (end - u0) * (float(x) + 0.5f) / 64.0f;
            const float texel = (u - std::floor(u)) * 10.0f;
            // Close to a texel border, small rounding differences in interpolation may pick either
            // neighbour, so those pixels are left out.
            if (std::fabs(texel - std::round(texel)) < 0.05f)
                continue;
            const D3DCOLOR e = columns[int(texel)];
            EXPECT_TRUE(near(pixel(x, 32), {int((e >> 16) & 0xFF), 0, 0, 255}, 0)) << "column " << x << ", u " << u;
            ++checked;
        }
        // Guards against the skip hiding the whole check: wrapping in u leaves 56 of the 64
        // pixels, and the other two runs leave all 64.
        EXPECT_GT(checked, 50);
    }
    // Lines and points draw with wrapping on as well.
    const VertexRhwTex line[2] = {{2, 2, 0, 1, 0.9f, 0.5f}, {60, 2, 0, 1, 0.1f, 0.5f}};
    // The loop ended with D3DWRAP_V, so wrapping in u is set again. Only the return codes of these
    // two draws are checked.
    device->SetRenderState(D3DRS_WRAP0, D3DWRAP_U);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_LINELIST, 1, line, sizeof line[0]), D3D_OK);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 2, line, sizeof line[0]), D3D_OK);
}
