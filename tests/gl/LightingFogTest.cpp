// Lighting (directional, point, spot with range and attenuation, specular), vertex and
// table fog, and generated and projected texture coordinates, against Direct3D's formulas.
// The camera is the identity (camera space = clip space for an identity projection), and
// every quad is symmetric about the light so that all its vertices light alike.
#include "GlTestDevice.h"

namespace {

// Sets fixed-function state on a device, draws a small square and compares single pixels with
// colours worked out on the CPU from the same inputs. SetUp gives every test the same start,
// setMaterial and readColumnsByX load the material or the stage 0 texture, and drawQuad draws with
// whatever state the device then holds. That state stays set between draws, so a second draw in a
// test changes only what differs, and a changed light or matrix has to be handed to the device
// again. Where all four corners light equally, interpolation leaves the centre pixel with the
// corner colour.
class LightingFogTest : public GlDeviceTest {
protected:
    void SetUp() override
    {
        // The base SetUp has to come first, as the lines below already use device.
        GlDeviceTest::SetUp();
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        // Tests draw several quads without a clear between them, one of them farther away than the
        // quad before it. With the depth test on, that one would be hidden and the old pixel read
        // back.
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        // This vertex format has to match the layout of VertexNormalTex, because DrawPrimitiveUP
        // reads the raw vertex memory by it. It has no diffuse colour.
        device->SetVertexShader(0x112);
    }

    // A square of half-size s at camera depth z, facing the camera, with the given normal.
    void drawQuad(float s, float z, D3DVECTOR n = {0, 0, -1})
    {
        // The corners run top left, top right, bottom left, bottom right, the order a two-triangle
        // strip needs to cover the square.
        VertexNormalTex quad[4] = {{-s, s, z, n.x, n.y, n.z, 0, 0},
                                   {s, s, z, n.x, n.y, n.z, 1, 0},
                                   {-s, -s, z, n.x, n.y, n.z, 0, 1},
                                   {s, -s, z, n.x, n.y, n.z, 1, 1}};
        // A failed ASSERT returns from drawQuad only, so the calling test goes on and its pixel
        // check runs as well.
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
    }

    // A colour of all zeros takes its term out of the sum, which is how the tests isolate one part
    // of the lighting formula.
    void setMaterial(D3DCOLORVALUE diffuse, D3DCOLORVALUE ambient, D3DCOLORVALUE specular, float power,
                     D3DCOLORVALUE emissive = {0, 0, 0, 0})
    {
        D3DMATERIAL8 m{};
        m.Diffuse = diffuse;
        m.Ambient = ambient;
        m.Specular = specular;
        m.Emissive = emissive;
        m.Power = power;
        device->SetMaterial(&m);
    }

    // Stage 0 reads eight columns of rising red with point sampling, at u = 0.5 + 0.5 x of
    // the coordinate made by `texCoordIndex`.
    void readColumnsByX(DWORD texCoordIndex)
    {
        columns = makeTexture(8, 1, [](UINT x, UINT) { return columnColour(x); });
        device->SetTexture(0, columns.get());
        device->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
        device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, texCoordIndex);
        device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
        // Coordinates are row vectors with w = 1, so the fourth row holds the offsets. The zeroed
        // entries drop y and z, and v stays at 0.5, the middle of the single texel row.
        D3DMATRIX uFromX{};
        uFromX._11 = 0.5f;
        uFromX._41 = 0.5f;
        uFromX._42 = 0.5f;
        device->SetTransform(D3DTS_TEXTURE0, &uFromX);
    }

    static D3DCOLOR columnColour(UINT column) { return 0xFF000000u | (column * 0x20u << 16); }
    // The CPU side of the lookup: x = 0.6 gives u = 0.8, 0.8 * 8 = 6.4, column 6, red 192. x has
    // to be at least -1 and below 1, since 1 would name a ninth column and a red of 256.
    static Rgba columnAt(float x) { return {int(UINT((0.5f + 0.5f * x) * 8.0f) * 0x20u), 0, 0, 255}; }

    // Held by the fixture, so the texture outlives readColumnsByX and is still there for the draws
    // that follow.
    ComPtr<IDirect3DTexture8> columns;

    // SetRenderState takes a DWORD but reads the fog values as floats, so the bit pattern is
    // passed. A plain conversion would turn 0.2 into 0.
    static DWORD bits(float v)
    {
        DWORD b;
        std::memcpy(&b, &v, 4);
        return b;
    }
};

// With (s, s, z) it serves all four corners of a centred quad, since squaring removes the signs.
float length3(float x, float y, float z) { return std::sqrt(x * x + y * y + z * z); }

} // namespace

TEST_F(LightingFogTest, DirectionalLightWithAmbientAndEmissive)
{
    // Each channel has its own diffuse value and only red has an emissive part, so a term that is
    // lost or put in the wrong channel shows.
    setMaterial({0.8f, 0.6f, 0.4f, 1}, {0.5f, 0.5f, 0.5f, 1}, {0, 0, 0, 0}, 0, {0.1f, 0, 0, 0});
    device->SetRenderState(D3DRS_AMBIENT, 0xFF202020);
    D3DLIGHT8 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Ambient = {0.2f, 0.2f, 0.2f, 1};
    // 60 degrees off the normal: N.L = 0.5.
    light.Direction = {0, -std::sqrt(3.0f) / 2, 0.5f};
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);
    drawQuad(0.5f, 0.5f);
    const float ga = 0x20 / 255.0f;
    // Global and light ambient are added before the material's ambient scales them. Red is 0.5 *
    // (0.125 + 0.2) + 0.8 * 0.5 + 0.1 = 0.663, about 169.
    auto expected = [&](float cd, float ca, float ce) { return toByte(ca * (ga + 0.2f) + cd * 0.5f + ce); };
    EXPECT_TRUE(near(at(32, 32), {expected(0.8f, 0.5f, 0.1f), expected(0.6f, 0.5f, 0), expected(0.4f, 0.5f, 0), 255},
                     1));
    // The back side of the light gives ambient only.
    light.Direction = {0, 0, -1};
    // The light now shines along the normal, so N.L is -1 and has to be clamped to 0. Unclamped,
    // it would take away from the ambient part, which the light still gives.
    device->SetLight(0, &light);
    drawQuad(0.5f, 0.5f);
    EXPECT_TRUE(near(at(32, 32), {toByte(0.5f * (ga + 0.2f) + 0.1f), toByte(0.5f * (ga + 0.2f)),
                                  toByte(0.5f * (ga + 0.2f)), 255},
                     1));
}

TEST_F(LightingFogTest, PointLightRangeAndAttenuation)
{
    setMaterial({1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0);
    D3DLIGHT8 light{};
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = {1, 0.5f, 0.25f, 1};
    light.Position = {0, 0, -1.0f};
    light.Attenuation0 = 0.5f;
    light.Attenuation1 = 0.25f;
    light.Attenuation2 = 0.125f;
    const float s = 0.4f, z = 0.5f;
    // The light sits 1.5 in front of the quad's centre, but lighting is per vertex, so the
    // distance that counts is the one to a corner: sqrt(0.16 + 0.16 + 2.25) = 1.603.
    const float d = length3(s, s, z + 1.0f);
    // A margin of 0.01 on either side of d puts all four corners just inside the range here and
    // just outside it below.
    light.Range = d + 0.01f;
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);
    drawQuad(s, z);
    float nDotL = (z + 1.0f) / d;
    // Here att is 1 / (0.5 + 0.401 + 0.321) = 0.818 and N.L is 0.936, so red comes to 0.766, about
    // 195. Lighting at the centre itself would give about 0.865.
    float att = 1.0f / (0.5f + 0.25f * d + 0.125f * d * d);
    EXPECT_TRUE(near(at(32, 32), {toByte(nDotL * att), toByte(0.5f * nDotL * att), toByte(0.25f * nDotL * att), 255}, 1));
    // Just out of range: the light adds nothing.
    light.Range = d - 0.01f;
    device->SetLight(0, &light);
    drawQuad(s, z);
    // The tolerance is 0 because nothing else adds light: the material has neither ambient nor
    // emissive colour.
    EXPECT_TRUE(near(at(32, 32), {0, 0, 0, 255}, 0));
}

TEST_F(LightingFogTest, SpotLightConeFalloff)
{
    setMaterial({1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0);
    D3DLIGHT8 light{};
    light.Type = D3DLIGHT_SPOT;
    light.Diffuse = {1, 1, 1, 1};
    light.Position = {0, 0, -1.0f};
    light.Direction = {0, 0, 1};
    light.Attenuation0 = 1.0f;
    light.Range = 100.0f;
    light.Falloff = 2.0f;
    const float s = 0.4f, z = 0.5f;
    const float d = length3(s, s, z + 1.0f);
    const float rho = (z + 1.0f) / d; // angle of every corner off the spot axis
    // The cones are set as multiples of this angle, so the cases keep their meaning if s or z
    // changes.
    const float angle = std::acos(rho);
    struct Case {
        const char* name;
        float theta, phi, spot;
    };
    // Theta and Phi are full cone angles while rho is measured from the axis, so the formula takes
    // half of each: 1.2 is half of 2.4, and 0.6 below is half of 1.2.
    const float cosPhi = std::cos(angle * 1.2f); // of the "between" case
    const Case cases[] = {
        {"inside the inner cone", 2.2f * angle, 2.6f * angle, 1.0f},
        {"outside the outer cone", 1.0f * angle, 1.6f * angle, 0.0f},
        {"between the cones", 1.2f * angle, 2.4f * angle,
         std::pow((rho - cosPhi) / (std::cos(0.6f * angle) - cosPhi), 2.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        light.Theta = c.theta;
        light.Phi = c.phi;
        device->SetLight(0, &light);
        device->LightEnable(0, TRUE);
        drawQuad(s, z);
        // Attenuation is 1 at every distance here, which leaves N.L, equal to rho, times the cone
        // factor. Between the cones that is 0.936 * 0.404 squared = 0.153, about 39.
        int v = toByte(rho * c.spot);
        EXPECT_TRUE(near(at(32, 32), {v, v, v, 255}, 1));
    }
}

TEST_F(LightingFogTest, SpecularAddsAfterTheStagesOnlyWhenEnabled)
{
    setMaterial({0.25f, 0.25f, 0.25f, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}, 8.0f);
    D3DLIGHT8 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Specular = {0.5f, 0.5f, 0.5f, 1};
    light.Direction = {0, 0, 1};
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);
    const float s = 0.3f, z = 0.5f;
    drawQuad(s, z);
    // The light and the material already have specular colours, but with the render state still
    // off only the diffuse 0.25 arrives, as 64.
    EXPECT_TRUE(near(at(32, 32), {64, 64, 64, 255}, 1));
    for (BOOL localViewer : {TRUE, FALSE}) {
        SCOPED_TRACE(localViewer ? "local viewer" : "infinite viewer");
        device->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
        device->SetRenderState(D3DRS_LOCALVIEWER, localViewer);
        drawQuad(s, z);
        // L = (0, 0, -1); H = normalize(L - normalize(V)) or normalize(L - (0, 0, 1)).
        float vl = length3(s, s, z);
        // The y part of H equals hx, because x and y are the same at this corner, hence the 2 * hx
        // * hx below.
        float hx = -s / vl, hz = -1.0f - z / vl;
        // The normal is (0, 0, -1), so N.H is just -hz over the length of H. The local viewer
        // gives 0.939, whose eighth power is 0.603, and a result near 141. The infinite viewer
        // gives 1 and about 191.
        float nDotH = localViewer ? -hz / std::sqrt(2 * hx * hx + hz * hz) : 1.0f;
        float specular = 0.5f * std::pow(nDotH, 8.0f);
        int v = toByte(0.25f + specular);
        EXPECT_TRUE(near(at(32, 32), {v, v, v, 255}, 1));
    }
}

// The material's diffuse is black and the vertices carry no colour, so white can only come from
// the unlit default.
TEST_F(LightingFogTest, VertexColourSourcesAndUnlitVertices)
{
    // Lighting off: the vertex diffuse or white, material ignored.
    setMaterial({0, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    drawQuad(0.5f, 0.5f);
    EXPECT_TRUE(near(at(32, 32), {255, 255, 255, 255}, 0));
}

TEST_F(LightingFogTest, NormalizeNormalsUndoesScaledWorld)
{
    setMaterial({1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0);
    D3DLIGHT8 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Direction = {0, -std::sqrt(3.0f) / 2, 0.5f};
    device->SetLight(0, &light);
    device->LightEnable(0, TRUE);
    // The world matrix also shrinks the position, so the quad drawn at half-size 1 and depth 1
    // ends up at 0.5 and 0.5.
    D3DMATRIX world = identityMatrix();
    world._11 = world._22 = world._33 = 0.5f; // halves the normal without NORMALIZENORMALS
    device->SetTransform(D3DTS_WORLD, &world);
    drawQuad(1.0f, 1.0f);
    EXPECT_TRUE(near(at(32, 32), {255, 255, 255, 255}, 1)); // inverse-transpose doubles it: 2 * 0.5
    device->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
    drawQuad(1.0f, 1.0f);
    // Back at unit length, the normal gives the plain N.L of 0.5, about 128.
    EXPECT_TRUE(near(at(32, 32), {128, 128, 128, 255}, 1));
}

TEST_F(LightingFogTest, VertexFogLinearExpAndExp2)
{
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FF);
    device->SetRenderState(D3DRS_FOGSTART, bits(0.2f));
    device->SetRenderState(D3DRS_FOGEND, bits(0.8f));
    device->SetRenderState(D3DRS_FOGDENSITY, bits(2.0f));
    const float z = 0.5f;
    struct Case {
        DWORD mode;
        float factor;
    };
    // At z = 0.5 the linear factor is 0.3 / 0.6 = 0.5. Density times z is 1, so both exponential
    // modes give exp(-1), about 0.368.
    const Case cases[] = {{D3DFOG_LINEAR, (0.8f - z) / 0.6f}, {D3DFOG_EXP, std::exp(-2.0f * z)},
                          {D3DFOG_EXP2, std::exp(-(2.0f * z) * (2.0f * z))}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        device->SetRenderState(D3DRS_FOGVERTEXMODE, c.mode);
        drawQuad(0.5f, z);
        // The factor is the share of the white surface that remains, and blue fog fills the rest.
        // Red and green therefore show the factor, while blue stays full.
        EXPECT_TRUE(near(at(32, 32), {toByte(c.factor), toByte(c.factor), toByte(c.factor + (1 - c.factor)), 255}, 1));
    }
    // start == end: no fog before the end, full fog behind it.
    device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    // The linear formula divides by end minus start, so equal values need an answer of their own.
    // The depths 0.5 and 0.7 lie on either side of 0.6.
    device->SetRenderState(D3DRS_FOGSTART, bits(0.6f));
    device->SetRenderState(D3DRS_FOGEND, bits(0.6f));
    drawQuad(0.5f, z);
    EXPECT_TRUE(near(at(32, 32), {255, 255, 255, 255}, 0));
    drawQuad(0.5f, 0.7f);
    EXPECT_TRUE(near(at(32, 32), {0, 0, 255, 255}, 0));
}

TEST_F(LightingFogTest, TableFogUsesEyeDistanceWithPerspectiveAndDepthOtherwise)
{
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    device->SetRenderState(D3DRS_FOGCOLOR, 0xFF000000);
    device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
    // W fog: eye distance 5 between start 2 and end 10.
    D3DMATRIX projection = perspectiveLH(1.0f, 1.0f, 1.0f, 100.0f);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    device->SetRenderState(D3DRS_FOGSTART, bits(2.0f));
    device->SetRenderState(D3DRS_FOGEND, bits(10.0f));
    drawQuad(2.0f, 5.0f);
    // This is 5 / 8 = 0.625, about 159. Depth-buffer values never exceed 1 and so lie before the
    // start of 2: fogging by them would leave the quad white.
    int v = toByte((10.0f - 5.0f) / 8.0f);
    EXPECT_TRUE(near(at(32, 32), {v, v, v, 255}, 1));
    // Affine projection: fog in depth-buffer units (z = 0.3 of 0.1 .. 0.9).
    D3DMATRIX identity = identityMatrix();
    device->SetTransform(D3DTS_PROJECTION, &identity);
    device->SetRenderState(D3DRS_FOGSTART, bits(0.1f));
    device->SetRenderState(D3DRS_FOGEND, bits(0.9f));
    drawQuad(0.5f, 0.3f);
    // This is 0.6 / 0.8 = 0.75, about 191. Under the identity w is 1 for every vertex, past the
    // end of 0.9, so fogging by w would give black.
    v = toByte((0.9f - 0.3f) / 0.8f);
    EXPECT_TRUE(near(at(32, 32), {v, v, v, 255}, 1));
}

TEST_F(LightingFogTest, SphereMapFromCameraSpaceNormals)
{
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    const D3DCOLOR colours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
    // The column number goes into the blue bits, which tells texels of the same base colour apart:
    // (0, 0) and (3, 3) are both red but differ by 0x30 in blue.
    ComPtr<IDirect3DTexture8> texture = makeTexture(4, 4, [&](UINT x, UINT y) { return colours[(x + y * 3) % 4] | (x << 4); });
    device->SetTexture(0, texture.get());
    device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    D3DMATRIX sphere{};
    sphere._11 = 0.5f;
    sphere._22 = -0.5f;
    sphere._33 = 1.0f;
    sphere._41 = 0.5f;
    sphere._42 = 0.5f;
    sphere._44 = 1.0f;
    device->SetTransform(D3DTS_TEXTURE0, &sphere);
    struct Case {
        D3DVECTOR normal;
        UINT texelX, texelY;
    };
    // u = 0.5 + 0.5 nx and v = 0.5 - 0.5 ny, times 4 texels. The last normal gives u = 0.8 and v =
    // 0.45, so 3.2 and 1.8, texel (3, 1).
    const Case cases[] = {{{0.6f, -0.6f, -0.529f}, 3, 3}, {{-0.6f, 0.6f, -0.529f}, 0, 0}, {{0.6f, 0.1f, -0.79f}, 3, 1}};
    for (const Case& c : cases) {
        drawQuad(0.5f, 0.5f, c.normal);
        DWORD colour = colours[(c.texelX + c.texelY * 3) % 4] | (c.texelX << 4);
        EXPECT_TRUE(near(at(32, 32), {int((colour >> 16) & 0xFF), int((colour >> 8) & 0xFF), int(colour & 0xFF), 255}, 0))
            << "texel " << c.texelX << "," << c.texelY;
    }
}

TEST_F(LightingFogTest, ProjectedCoordinatesDivideByTheLastComponent)
{
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    ComPtr<IDirect3DTexture8> texture =
        makeTexture(4, 4, [](UINT x, UINT y) { return 0xFF000000u | (x * 80u << 16) | (y * 80u << 8); });
    device->SetTexture(0, texture.get());
    device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
    // COUNT3 makes the third result the divisor, and the matrix below puts z there. Undivided,
    // pixel (16, 16) would get u = 0.75 and texel 3 instead of 1.
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED);
    // u = 0.5 + 0.5 x / z, v = 0.5 - 0.5 y / z.
    D3DMATRIX m{};
    m._11 = 0.5f;
    m._22 = -0.5f;
    m._31 = 0.5f;
    m._32 = 0.5f;
    m._33 = 1.0f;
    device->SetTransform(D3DTS_TEXTURE0, &m);
    const float z = 2.0f;
    D3DMATRIX projection = identityMatrix();
    projection._33 = 0.25f; // keeps z = 2 inside the depth range
    device->SetTransform(D3DTS_PROJECTION, &projection);
    drawQuad(0.9f, z);
    // Pixel column 16 is at camera x = -0.5 (identity projection): u = 0.375, texel 1.
    for (auto [px, py, tx, ty] : {std::array<UINT, 4>{16, 16, 1, 1}, {48, 16, 2, 1}, {48, 48, 2, 2}, {8, 56, 1, 2}}) {
        EXPECT_TRUE(near(at(px, py), {int(tx * 80), int(ty * 80), 0, 255}, 0)) << px << "," << py;
    }
}

TEST_F(LightingFogTest, NormalizeNormalsReachesGeneratedCoordinatesWithoutLighting)
{
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    readColumnsByX(D3DTSS_TCI_CAMERASPACENORMAL);
    D3DMATRIX world = identityMatrix();
    world._11 = world._22 = world._33 = 0.5f; // the inverse transpose doubles the normal
    device->SetTransform(D3DTS_WORLD, &world);
    // A unit normal, so normalising brings x back to exactly 0.3.
    const D3DVECTOR n{0.3f, 0.0f, -std::sqrt(1.0f - 0.09f)};
    for (BOOL normalize : {FALSE, TRUE}) {
        SCOPED_TRACE(normalize ? "normalised" : "as transformed");
        device->SetRenderState(D3DRS_NORMALIZENORMALS, normalize);
        drawQuad(1.0f, 1.0f, n);
        // Doubled, x is 0.6 and falls in column 6. Normalised, it is 0.3, and 0.65 * 8 = 5.2 falls
        // in column 5.
        EXPECT_TRUE(near(at(32, 32), columnAt(normalize ? n.x : 2.0f * n.x), 0));
    }
}

TEST_F(LightingFogTest, ReflectionVectorFollowsLocalViewer)
{
    // A small quad facing the camera at x = 0.5, z = 0.5.
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    readColumnsByX(D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR);
    // The quad is small because the reflection is found at the corners and interpolated: from x =
    // 0.45 to 0.55 the local viewer's coordinate stays within column 6.
    const float cx = 0.5f, z = 0.5f, h = 0.05f;
    VertexNormalTex quad[4] = {{cx - h, h, z, 0, 0, -1, 0, 0},
                               {cx + h, h, z, 0, 0, -1, 0, 0},
                               {cx - h, -h, z, 0, 0, -1, 0, 0},
                               {cx + h, -h, z, 0, 0, -1, 0, 0}};
    for (BOOL localViewer : {TRUE, FALSE}) {
        SCOPED_TRACE(localViewer ? "local viewer" : "infinite viewer");
        device->SetRenderState(D3DRS_LOCALVIEWER, localViewer);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
        // R = I - 2 (N.I) N with I the view direction, towards the vertex or along +z;
        // N = (0, 0, -1) leaves x alone.
        const float rx = localViewer ? cx / length3(cx, 0, z) : 0.0f;
        // Pixel column 48 is at x = 0.5. The local viewer gives rx = 0.707 and column 6, the
        // infinite viewer rx = 0 and column 4.
        EXPECT_TRUE(near(at(48, 32), columnAt(rx), 0));
    }
}
