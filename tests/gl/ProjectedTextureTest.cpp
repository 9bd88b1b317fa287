// What projected lights and shadow maps need of the device: camera-space positions
// through a projector's texture matrix with the projective divide, colour render-target
// textures and CreateRenderTarget surfaces drawn into and read, clamp addressing, and depth
// textures drawn as depth buffers and compared against a reference in depth-format units.
// Expected pixels are worked out from the matrices.
#include "GlTestDevice.h"

#include "gfx/d3dx8.h"

#include <algorithm>
#include <array>
#include <functional>

namespace {

// A wall facing the camera at camera depth kWall, wider than the view.
constexpr float kWall = 5.0f;
constexpr UINT kMap = 64; // texels of the projected image and of the depth map

const D3DCOLOR kQuadrants[4] = { 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF };

Rgba rgbaOf(D3DCOLOR c)
{
    return { int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF), 255 };
}

// The image the test projects: quadrants, red top left, green top right, blue bottom left.
D3DCOLOR quadrantAt(int x, int y)
{
    return kQuadrants[(y >= int(kMap) / 2) * 2 + (x >= int(kMap) / 2)];
}

// Row-vector product p M of a point (w = 1).
std::array<float, 4> transform(const float p[3], const D3DMATRIX& m)
{
    std::array<float, 4> r {};
    for (int j = 0; j < 4; ++j)
        r[j] = p[0] * m.m[0][j] + p[1] * m.m[1][j] + p[2] * m.m[2][j] + m.m[3][j];
    return r;
}

// The bias matrix of a projector: clip x, y to texture u, v (v downward), shifted by half
// a texel of a `size`-texel map; for a depth map the z row scales to the format's units
// and takes a bias of 0.001 of the range.
D3DXMATRIX bias(float size, float depthUnits = 0.0f)
{
    const float o = 0.5f + 0.5f / size;
    D3DXMATRIX t;
    D3DXMatrixIdentity(&t);
    t._11 = 0.5f;
    t._22 = -0.5f;
    t._41 = o;
    t._42 = o;
    if (depthUnits > 0.0f) {
        t._33 = depthUnits;
        t._43 = -0.001f * depthUnits;
    }
    return t;
}

class ProjectedTextureTest : public GlDeviceTest {
protected:
    void SetUp() override
    {
        GlDeviceTest::SetUp();
        D3DXMatrixPerspectiveFovLH(&cameraProjection, 1.0f, 1.0f, 1.0f, 100.0f);
        device->SetTransform(D3DTS_PROJECTION, &cameraProjection);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
    }

    // Camera-space point of the wall seen at the centre of pixel (px, py).
    void wallPoint(UINT px, UINT py, float out[3]) const
    {
        const float xNdc = 2.0f * float(px) / float(kWidth) - 1.0f;
        const float yNdc = 1.0f - 2.0f * float(py) / float(kHeight);
        out[0] = xNdc / cameraProjection._11 * kWall;
        out[1] = yNdc / cameraProjection._22 * kWall;
        out[2] = kWall;
    }

    void drawWall()
    {
        const float s = 20.0f;
        VertexNormalTex wall[4] = { { -s, s, kWall, 0, 0, -1, 0, 0 }, { s, s, kWall, 0, 0, -1, 1, 0 },
            { -s, -s, kWall, 0, 0, -1, 0, 1 }, { s, -s, kWall, 0, 0, -1, 1, 1 } };
        device->SetVertexShader(0x112);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, wall, sizeof wall[0]), D3D_OK);
    }

    // Stage 0 reads camera-space positions through `matrix`, divided by the last component.
    void projectOnStage0(IDirect3DBaseTexture8* texture, const D3DMATRIX& matrix, DWORD count)
    {
        device->SetTexture(0, texture);
        device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
        device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, count | D3DTTFF_PROJECTED);
        device->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
        device->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTransform(D3DTS_TEXTURE0, &matrix);
    }

    // Draws the quadrant image into a render-target texture through pre-transformed quads.
    ComPtr<IDirect3DTexture8> quadrantTarget()
    {
        ComPtr<IDirect3DTexture8> target;
        EXPECT_EQ(device->CreateTexture(kMap, kMap, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                      D3DPOOL_DEFAULT, target.addressOf()),
            D3D_OK);
        ComPtr<IDirect3DSurface8> level, backBuffer, depth;
        target->GetSurfaceLevel(0, level.addressOf());
        device->GetRenderTarget(backBuffer.addressOf());
        device->GetDepthStencilSurface(depth.addressOf());
        EXPECT_EQ(device->SetRenderTarget(level.get(), nullptr), D3D_OK);
        const float h = float(kMap) / 2, f = float(kMap);
        drawColourRect(0, 0, h, h, kQuadrants[0]);
        drawColourRect(h, 0, f, h, kQuadrants[1]);
        drawColourRect(0, h, h, f, kQuadrants[2]);
        drawColourRect(h, h, f, f, kQuadrants[3]);
        EXPECT_EQ(device->SetRenderTarget(backBuffer.get(), depth.get()), D3D_OK);
        return target;
    }

    D3DXMATRIX cameraProjection;
};

} // namespace

TEST_F(ProjectedTextureTest, ProjectorImageLandsWhereItsMatrixSays)
{
    // A render-target texture projected from a projector off to the upper left of the
    // camera, aimed at the wall; clamp addressing repeats the image's edge outside it.
    ComPtr<IDirect3DTexture8> image = quadrantTarget();
    const D3DXVECTOR3 eye(-1.5f, 1.0f, 0.5f), at(0.3f, -0.2f, kWall), up(0, 1, 0);
    D3DXMATRIX view, projection, m;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 0.6f, 1.0f, 1.0f, 1000000.0f);
    const D3DXMATRIX t = bias(float(kMap));
    D3DXMatrixMultiply(&m, &view, &projection);
    D3DXMatrixMultiply(&m, &m, &t); // the camera's view is the identity
    projectOnStage0(image.get(), m, D3DTTFF_COUNT4);
    drawWall();
    readBack();
    int checked = 0;
    for (UINT py = 2; py < kHeight; py += 5)
        for (UINT px = 2; px < kWidth; px += 5) {
            float p[3];
            wallPoint(px, py, p);
            const auto q = transform(p, m);
            const float u = q[0] / q[3] * kMap, v = q[1] / q[3] * kMap;
            // Pixels within a tenth of a texel of a texel edge could go either way.
            if (std::fabs(u - std::round(u)) < 0.1f || std::fabs(v - std::round(v)) < 0.1f)
                continue;
            const int tx = std::clamp(int(std::floor(u)), 0, int(kMap) - 1);
            const int ty = std::clamp(int(std::floor(v)), 0, int(kMap) - 1);
            EXPECT_TRUE(near(pixel(px, py), rgbaOf(quadrantAt(tx, ty)), 0))
                << "pixel " << px << "," << py << " at texel " << u << "," << v;
            ++checked;
        }
    EXPECT_GT(checked, 100);
}

TEST_F(ProjectedTextureTest, EachCountDividesByItsLastKeptCoordinate)
{
    // Camera-space positions through a matrix whose second, third and fourth results
    // differ all over the wall: COUNTn | PROJECTED divides the first coordinates by the
    // n-th (COUNT2: u / v, and v / v = 1).
    const UINT side = 8;
    ComPtr<IDirect3DTexture8> texture = makeTexture(
        side, side, [](UINT x, UINT y) { return 0xFF000000u | (x * 32u << 16) | (y * 32u << 8); });
    D3DMATRIX m {};
    m._11 = 0.1f; // t0 = 0.1 x + 0.6
    m._41 = 0.6f;
    m._22 = 0.1f; // t1 = 0.1 y + 1
    m._42 = 1.0f;
    m._33 = 0.2f; // t2 = 0.2 z + 0.5: 1.5 on the wall
    m._43 = 0.5f;
    m._44 = 2.5f; // t3 = 2.5
    for (const DWORD count : { D3DTTFF_COUNT2, D3DTTFF_COUNT3, D3DTTFF_COUNT4 }) {
        SCOPED_TRACE(count);
        projectOnStage0(texture.get(), m, count);
        drawWall();
        readBack();
        int checked = 0;
        for (UINT py = 2; py < kHeight; py += 5)
            for (UINT px = 2; px < kWidth; px += 5) {
                float p[3];
                wallPoint(px, py, p);
                const auto t = transform(p, m);
                const float divisor = t[count - 1];
                const float u = t[0] / divisor * side, v = t[1] / divisor * side;
                // Within a tenth of a texel of a texel edge either could be sampled; the
                // v of COUNT2 is 1 exactly, the far edge, which clamping keeps in the last row.
                if (std::fabs(u - std::round(u)) < 0.1f
                    || (count != D3DTTFF_COUNT2 && std::fabs(v - std::round(v)) < 0.1f))
                    continue;
                const int tx = std::clamp(int(std::floor(u)), 0, int(side) - 1);
                const int ty = std::clamp(int(std::floor(v)), 0, int(side) - 1);
                EXPECT_TRUE(near(pixel(px, py), { tx * 32, ty * 32, 0, 255 }, 0))
                    << "pixel " << px << "," << py << " at texel " << u << "," << v;
                ++checked;
            }
        EXPECT_GT(checked, 60);
    }
}

TEST_F(ProjectedTextureTest, RenderTargetSurfacesTakeColourAndDepth)
{
    ComPtr<IDirect3DSurface8> target, depth, backBuffer, backDepth;
    ASSERT_EQ(
        device->CreateRenderTarget(32, 16, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, FALSE, target.addressOf()),
        D3D_OK);
    ASSERT_EQ(device->CreateDepthStencilSurface(32, 16, D3DFMT_D16, D3DMULTISAMPLE_NONE, depth.addressOf()),
        D3D_OK);
    device->GetRenderTarget(backBuffer.addressOf());
    device->GetDepthStencilSurface(backDepth.addressOf());
    ASSERT_EQ(device->SetRenderTarget(target.get(), depth.get()), D3D_OK);
    D3DVIEWPORT8 viewport {};
    device->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, 32u);
    EXPECT_EQ(viewport.Height, 16u);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
    drawColourRect(0, 0, 32, 16, 0xFF00FF00, 0.5f);
    drawColourRect(0, 0, 16, 16, 0xFFFF0000, 0.75f); // behind: hidden
    drawColourRect(16, 0, 32, 16, 0xFF0000FF, 0.25f); // in front
    std::vector<std::uint8_t> rgba;
    ASSERT_TRUE(gl::readSurface(device.get(), target.get(), rgba));
    auto at = [&](int x, int y) {
        const std::uint8_t* p = &rgba[(std::size_t(y) * 32 + x) * 4];
        return Rgba { p[0], p[1], p[2], p[3] };
    };
    EXPECT_TRUE(near(at(4, 8), { 0, 255, 0, 255 }, 0));
    EXPECT_TRUE(near(at(28, 8), { 0, 0, 255, 255 }, 0));
    ASSERT_EQ(device->SetRenderTarget(backBuffer.get(), backDepth.get()), D3D_OK);
}

namespace {

struct DepthCase {
    D3DFORMAT format;
    unsigned bits;
};

// A depth map whose left half holds depth 0.25 and right half 0.75, drawn through a
// colour render target of its size as Direct3D 8 requires.
ComPtr<IDirect3DTexture8> halvesDepthMap(IDirect3DDevice8* device, D3DFORMAT format,
    const std::function<void(float, float, float, float, float)>& drawAt)
{
    ComPtr<IDirect3DTexture8> depthMap, colour;
    EXPECT_EQ(device->CreateTexture(
                  kMap, kMap, 1, D3DUSAGE_DEPTHSTENCIL, format, D3DPOOL_DEFAULT, depthMap.addressOf()),
        D3D_OK);
    EXPECT_EQ(device->CreateTexture(
                  kMap, kMap, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, colour.addressOf()),
        D3D_OK);
    if (!depthMap || !colour)
        return depthMap;
    ComPtr<IDirect3DSurface8> depthLevel, colourLevel, backBuffer, backDepth;
    depthMap->GetSurfaceLevel(0, depthLevel.addressOf());
    colour->GetSurfaceLevel(0, colourLevel.addressOf());
    device->GetRenderTarget(backBuffer.addressOf());
    device->GetDepthStencilSurface(backDepth.addressOf());
    EXPECT_EQ(device->SetRenderTarget(colourLevel.get(), depthLevel.get()), D3D_OK);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
    const float h = float(kMap) / 2, f = float(kMap);
    drawAt(0, 0, h, f, 0.25f);
    drawAt(h, 0, f, f, 0.75f);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    EXPECT_EQ(device->SetRenderTarget(backBuffer.get(), backDepth.get()), D3D_OK);
    return depthMap;
}

} // namespace

TEST_F(ProjectedTextureTest, DepthTexturesCompareAReferenceInDepthFormatUnits)
{
    // Pre-transformed coordinates (u, v, reference): the stage returns 1 where the
    // reference is at most the stored depth, else 0.
    struct VertexRhwTex3 {
        float x, y, z, rhw;
        float u, v, ref;
    };
    const DepthCase formats[] = { { D3DFMT_D24S8, 24 }, { D3DFMT_D24X8, 24 }, { D3DFMT_D16, 16 } };
    for (const DepthCase& format : formats) {
        SCOPED_TRACE(format.format);
        ComPtr<IDirect3DTexture8> depthMap = halvesDepthMap(
            device.get(), format.format, [&](float x1, float y1, float x2, float y2, float z) {
                drawColourRect(x1, y1, x2, y2, 0xFFFFFFFF, z);
            });
        ASSERT_TRUE(depthMap);
        device->SetTexture(0, depthMap.get());
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        const float units = float(std::ldexp(1.0, int(format.bits)) - 1.0);
        for (float reference : { 0.1f, 0.5f, 0.9f }) {
            SCOPED_TRACE(reference);
            const float r = reference * units;
            VertexRhwTex3 quad[4] = { { 0, 0, 0, 1, 0, 0, r }, { 64, 0, 0, 1, 1, 0, r },
                { 0, 64, 0, 1, 0, 1, r }, { 64, 64, 0, 1, 1, 1, r } };
            device->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
            ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
            readBack();
            for (UINT x : { 8u, 24u, 40u, 56u }) {
                const float stored = x < 32 ? 0.25f : 0.75f;
                const int lit = reference <= stored ? 255 : 0;
                EXPECT_TRUE(near(pixel(x, 32), { lit, lit, lit, 255 }, 0)) << "column " << x;
            }
        }
    }
}

TEST_F(ProjectedTextureTest, ProjectedDepthMapShadowsWhereTheReferenceLiesBehind)
{
    // Camera-space positions through the matrix below give u = 0.5 + 0.5 x / z,
    // v = 0.5 - 0.5 y / z and, after the divide, a reference of d in depth units: the
    // wall is shadowed where the map holds 0.25 (left half) and lit where it holds 0.75.
    ComPtr<IDirect3DTexture8> depthMap
        = halvesDepthMap(device.get(), D3DFMT_D24S8, [&](float x1, float y1, float x2, float y2, float z) {
              drawColourRect(x1, y1, x2, y2, 0xFFFFFFFF, z);
          });
    ASSERT_TRUE(depthMap);
    const float units = 16777215.0f, d = 0.5f;
    D3DMATRIX m {};
    m._11 = 0.5f;
    m._31 = 0.5f;
    m._22 = -0.5f;
    m._32 = 0.5f;
    m._33 = d * units;
    m._34 = 1.0f;
    projectOnStage0(depthMap.get(), m, D3DTTFF_COUNT4);
    drawWall();
    readBack();
    for (UINT px = 2; px < kWidth; px += 4) {
        float p[3];
        wallPoint(px, 32, p);
        const float u = 0.5f + 0.5f * p[0] / p[2];
        if (std::fabs(u - 0.5f) * kMap < 0.2f)
            continue; // at the step between the halves
        const float stored = u < 0.5f ? 0.25f : 0.75f;
        const int lit = d <= stored ? 255 : 0;
        EXPECT_TRUE(near(pixel(px, 32), { lit, lit, lit, 255 }, 0)) << "pixel " << px << ", u " << u;
    }
}
