// Blending with its operations, alpha test, colour write mask, culling order, flat
// shading, vertex blending, indexed drawing with a base vertex, and state blocks.
#include "GlTestDevice.h"

#include <array>
#include <functional>

namespace {

// Draws small shapes through a Direct3D 8 device that runs on OpenGL and compares pixels read back
// with colours worked out by hand or by formula. The fixture adds one render state to the shared
// device set-up, and the tests build on that device and on its drawing and read-back helpers. A
// test sets states, clears, draws and then looks at the target: at() serves for a single pixel,
// while readBack() must come before a group of pixel() calls and be repeated after new draws.
// States stay set from one draw to the next inside a test, so the order of the calls is part of
// what is checked.
class RasterStateTest : public GlDeviceTest {
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because the next line already uses the device.
        GlDeviceTest::SetUp();
        // Vertices with a normal would otherwise be lit. With lighting off, the bars in the vertex
        // blending tests, which carry no colour, come out white, and their red channel can be
        // compared with 255.
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
    }
};

} // namespace

// Works out each blend in integers on the CPU and allows the device a difference of 1 for
// rounding. Source alpha is 128, so red in the first case is (160 * 128 + 96 * 127 + 127) / 255 =
// 128.
TEST_F(RasterStateTest, BlendOperations)
{
    // The channels are picked so that the limits are reached: red adds up to 160 + 96 = 256, which
    // clamps to 255, and 96 - 160 clamps to 0 in the reversed subtraction. Green and blue stay
    // inside the range.
    const D3DCOLOR destination = 0xFF6080A0, source = 0x80A04020;
    auto ch = [](D3DCOLOR c, int shift) { return int((c >> shift) & 0xFF); };
    struct Case {
        const char* name;
        DWORD op, src, dst;
        std::function<int(int s, int d, int sa)> formula;
    };
    // MAX compares the plain colours, without the blend factors. REVSUBTRACT is destination minus
    // source, so green gives 128 - 64 = 64.
    const Case cases[] = {
        {"ADD alpha", D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA,
         [](int s, int d, int sa) { return (s * sa + d * (255 - sa) + 127) / 255; }},
        {"ADD one one", D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_ONE, [](int s, int d, int) { return std::min(255, s + d); }},
        {"MAX", D3DBLENDOP_MAX, D3DBLEND_ONE, D3DBLEND_ONE, [](int s, int d, int) { return std::max(s, d); }},
        {"REVSUBTRACT", D3DBLENDOP_REVSUBTRACT, D3DBLEND_ONE, D3DBLEND_ONE,
         [](int s, int d, int) { return std::max(0, d - s); }},
    };
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device->SetRenderState(D3DRS_BLENDOP, c.op);
        device->SetRenderState(D3DRS_SRCBLEND, c.src);
        device->SetRenderState(D3DRS_DESTBLEND, c.dst);
        // A fresh destination for each case, otherwise the result of the case before would be
        // blended again.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, destination, 1.0f, 0);
        drawColourRect(0, 0, 64, 64, source);
        int sa = int(source >> 24);
        // Alpha is expected to be 255 in every case, whatever the formula would make of it, since
        // the back buffer keeps no alpha.
        EXPECT_TRUE(near(at(10, 10),
                         {c.formula(ch(source, 16), ch(destination, 16), sa), c.formula(ch(source, 8), ch(destination, 8), sa),
                          c.formula(ch(source, 0), ch(destination, 0), sa), 255},
                         1));
    }
}

TEST_F(RasterStateTest, AlphaTestAtTheReferenceValue)
{
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHAREF, 0x80);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    drawColourRect(0, 0, 32, 64, 0x80FFFFFF);  // equal: passes
    drawColourRect(32, 0, 64, 64, 0x7FFFFFFF); // one below: fails
    readBack();
    EXPECT_TRUE(near(pixel(10, 10), {255, 255, 255, 255}, 0));
    EXPECT_TRUE(near(pixel(50, 10), {0, 0, 0, 255}, 0));
    // The opposite comparison with the same two alphas swaps the halves: 0x80 < 0x80 fails and
    // 0x7F < 0x80 passes.
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_LESS);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    drawColourRect(0, 0, 32, 64, 0x80FFFFFF);
    drawColourRect(32, 0, 64, 64, 0x7FFFFFFF);
    readBack();
    EXPECT_TRUE(near(pixel(10, 10), {0, 0, 0, 255}, 0));
    EXPECT_TRUE(near(pixel(50, 10), {255, 255, 255, 255}, 0));
}

TEST_F(RasterStateTest, ColourWriteEnableMasksChannels)
{
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_BLUE);
    drawColourRect(0, 0, 64, 64, 0xFFFFFFFF);
    // Green is masked, so the 0x20 of the clear survives under the white rectangle, while red and
    // blue are overwritten.
    EXPECT_TRUE(near(at(10, 10), {255, 0x20, 255, 255}, 0));
}

TEST_F(RasterStateTest, CullingKeepsClockwiseByDefault)
{
    // Left triangle clockwise on screen, right one counter-clockwise.
    VertexRhwColour clockwise[3] = {{0, 0, 0, 1, 0xFFFF0000}, {30, 0, 0, 1, 0xFFFF0000}, {0, 60, 0, 1, 0xFFFF0000}};
    // Goes down the left edge first and then up to the right corner, which is counter-clockwise
    // with y pointing down. Each triangle has a colour channel of its own, so one read-back tells
    // which of the two were drawn.
    VertexRhwColour counter[3] = {{34, 0, 0, 1, 0xFF00FF00}, {34, 60, 0, 1, 0xFF00FF00}, {64, 0, 0, 1, 0xFF00FF00}};
    // In Direct3D 8 this call also takes a vertex format code. It has to describe the structure
    // passed to the draws that follow, here VertexRhwColour.
    device->SetVertexShader(0x44);
    struct Case {
        DWORD cull;
        bool left, right;
    };
    // The cull mode names the winding that is thrown away: D3DCULL_CCW drops the right triangle
    // and keeps the clockwise left one.
    for (const Case& c : {Case{D3DCULL_CCW, true, false}, Case{D3DCULL_CW, false, true}, Case{D3DCULL_NONE, true, true}}) {
        SCOPED_TRACE(c.cull);
        device->SetRenderState(D3DRS_CULLMODE, c.cull);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, clockwise, sizeof clockwise[0]);
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, counter, sizeof counter[0]);
        readBack();
        EXPECT_EQ(pixel(5, 5).r, c.left ? 255 : 0);
        EXPECT_EQ(pixel(40, 5).g, c.right ? 255 : 0);
    }
}

// Direct3D takes the colour of a flat triangle from its first vertex, OpenGL by default from its
// last. With the OpenGL rule the triangle would be blue here instead of red.
TEST_F(RasterStateTest, FlatShadingTakesTheFirstVertexColour)
{
    VertexRhwColour triangle[3] = {{0, 0, 0, 1, 0xFFFF0000}, {64, 0, 0, 1, 0xFF00FF00}, {0, 64, 0, 1, 0xFF0000FF}};
    device->SetVertexShader(0x44);
    device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof triangle[0]);
    EXPECT_TRUE(near(at(20, 20), {255, 0, 0, 255}, 0));
    device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof triangle[0]);
    Rgba gouraud = at(20, 20);
    // At the centre of pixel (20, 20) the second and third vertices weigh 20.5 / 64 = 0.32 each,
    // which gives about 82 in green and in blue. Flat shading would leave both at 0.
    EXPECT_GT(gouraud.g, 50);
    EXPECT_GT(gouraud.b, 50);
}

TEST_F(RasterStateTest, DepthTestAndWrites)
{
    // Depth is cleared to 1.0, the far end, so the first quad at 0.5 passes everywhere. After the
    // three draws the left half holds 0.5 and the right half 0.3.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    drawColourRect(0, 0, 64, 64, 0xFFFF0000, 0.5f);
    drawColourRect(0, 0, 32, 64, 0xFF00FF00, 0.7f); // behind: hidden
    drawColourRect(32, 0, 64, 64, 0xFF0000FF, 0.3f); // in front
    readBack();
    EXPECT_TRUE(near(pixel(10, 10), {255, 0, 0, 255}, 0));
    EXPECT_TRUE(near(pixel(50, 10), {0, 0, 255, 255}, 0));
    // Without z writes the nearer quad leaves the depth as it was.
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    drawColourRect(0, 0, 32, 64, 0xFFFFFFFF, 0.1f);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    // 0.4 passes against the 0.5 still stored. Had the white quad written its 0.1, this one would
    // be hidden and the pixel would stay white.
    drawColourRect(0, 0, 32, 64, 0xFF00FF00, 0.4f);
    EXPECT_TRUE(near(at(10, 10), {0, 255, 0, 255}, 0));
    // Without the test everything draws.
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    // The right half holds depth 0.3, so a quad at 0.99 can show there only with the test off.
    drawColourRect(0, 0, 64, 64, 0xFF808080, 0.99f);
    EXPECT_TRUE(near(at(50, 10), {128, 128, 128, 255}, 0));
}

// Moves a thin bar with up to four world matrices and checks where it lands. With n weights in the
// vertex, n + 1 matrices take part, and the last one gets what the weights leave over from 1.
TEST_F(RasterStateTest, VertexBlendingWithOneTwoAndThreeWeights)
{
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    const float offsets[4] = {0.0f, 0.5f, -0.5f, 0.25f};
    for (int i = 0; i < 4; ++i) {
        D3DMATRIX m = identityMatrix();
        // Vectors are rows in Direct3D, so the x translation sits in the fourth row. The four
        // matrices differ in nothing else, which makes the blended position a weighted sum of the
        // offsets.
        m._41 = offsets[i];
        device->SetTransform(D3DTS_WORLDMATRIX(i), &m);
    }
    struct Case {
        DWORD blend;
        float w0, w1, w2;
    };
    // The expected shifts are 0.75 * 0.5 = 0.375 for one weight, 0.5 * 0.5 - 0.3 * 0.5 = 0.1 for
    // two, and 0.2 * 0.5 - 0.3 * 0.5 + 0.4 * 0.25 = 0.05 for three.
    const Case cases[] = {{D3DVBF_1WEIGHTS, 0.25f, 0, 0}, {D3DVBF_2WEIGHTS, 0.2f, 0.5f, 0}, {D3DVBF_3WEIGHTS, 0.1f, 0.2f, 0.3f}};
    device->SetVertexShader(0x11A);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blend);
        device->SetRenderState(D3DRS_VERTEXBLEND, c.blend);
        float w[4] = {c.w0, c.w1, c.w2, 0};
        // The D3DVBF values for one to three weights equal the number of weights, so the state
        // doubles as a count. At 3, w[n] is the last element of the array.
        int n = int(c.blend);
        float sum = 0;
        for (int i = 0; i < n; ++i)
            sum += w[i];
        // The vertex does not carry this weight; the device has to derive it in the same way.
        w[n] = 1.0f - sum;
        float shift = 0;
        for (int i = 0; i <= n; ++i)
            shift += w[i] * offsets[i];
        // A narrow bar around x = 0, moved by the blended translation.
        const float h = 0.05f;
        // The vertex layout has room for three weights whatever the blend state, so the unused
        // ones are passed as 0.
        VertexBlendNormalTex bar[4] = {{-h, 1, 0.5f, c.w0, c.w1, c.w2, 0, 0, -1, 0, 0},
                                       {h, 1, 0.5f, c.w0, c.w1, c.w2, 0, 0, -1, 1, 0},
                                       {-h, -1, 0.5f, c.w0, c.w1, c.w2, 0, 0, -1, 0, 1},
                                       {h, -1, 0.5f, c.w0, c.w1, c.w2, 0, 0, -1, 1, 1}};
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, bar, sizeof bar[0]), D3D_OK);
        readBack();
        // Maps -1..1 to the 64 columns of the target: a shift of 0.375 gives 1.375 * 32 = 44.
        auto column = [](float ndc) { return UINT((ndc + 1.0f) * 32.0f); };
        EXPECT_EQ(pixel(column(shift), 32).r, 255) << "shift " << shift;
        // The bar reaches 0.05, or 1.6 pixels, to each side, and 0.12 is 3.84 pixels. Both probes
        // therefore miss the bar unless it is in the wrong place or too wide.
        EXPECT_EQ(pixel(column(shift - 0.12f), 32).r, 0);
        EXPECT_EQ(pixel(column(shift + 0.12f), 32).r, 0);
    }
}

// Changes one matrix, or the blend state, between draws and checks that the next draw uses it. A
// transform cached from an earlier draw would leave the bar at its old place.
TEST_F(RasterStateTest, EachTransformChangeBetweenDrawsReachesTheNextDraw)
{
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetVertexShader(0x11A);
    auto translation = [](float x) {
        D3DMATRIX m = identityMatrix();
        m._41 = x;
        return m;
    };
    auto scale = [](float x) {
        D3DMATRIX m = identityMatrix();
        m._11 = x;
        return m;
    };
    // Steps add up: a matrix stays set until a later step replaces it, so a shift follows from the
    // whole list so far. At "world 0" it is (0.3 - 0.5) / 2 + 0.5 = 0.4, and the projection then
    // halves that to 0.2. Moving or dropping a step changes the expected values after it.
    struct Step {
        const char* change;
        D3DTRANSFORMSTATETYPE state;
        D3DMATRIX matrix;
        DWORD blend;
        float shift; // where the bar's centre lands, in x of normalised device coordinates
    };
    // Half of each vertex follows world 0, half world 1 while blending.
    const Step steps[] = {
        {"world 1", D3DTS_WORLDMATRIX(1), translation(0.5f), D3DVBF_1WEIGHTS, 0.25f},
        {"world 1 again", D3DTS_WORLDMATRIX(1), translation(-0.5f), D3DVBF_1WEIGHTS, -0.25f},
        {"view", D3DTS_VIEW, translation(0.5f), D3DVBF_1WEIGHTS, 0.25f},
        {"world 0", D3DTS_WORLDMATRIX(0), translation(0.3f), D3DVBF_1WEIGHTS, 0.4f},
        {"projection", D3DTS_PROJECTION, scale(0.5f), D3DVBF_1WEIGHTS, 0.2f},
        {"no blending", D3DTS_WORLDMATRIX(1), translation(-0.5f), D3DVBF_DISABLE, 0.4f},
        {"world 0 unblended", D3DTS_WORLDMATRIX(0), translation(0.1f), D3DVBF_DISABLE, 0.3f},
        {"view unblended", D3DTS_VIEW, translation(-0.3f), D3DVBF_DISABLE, -0.1f},
        {"projection unblended", D3DTS_PROJECTION, identityMatrix(), D3DVBF_DISABLE, -0.2f},
    };
    const float h = 0.05f;
    VertexBlendNormalTex bar[4] = {{-h, 1, 0.5f, 0.5f, 0, 0, 0, 0, -1, 0, 0},
                                   {h, 1, 0.5f, 0.5f, 0, 0, 0, 0, -1, 1, 0},
                                   {-h, -1, 0.5f, 0.5f, 0, 0, 0, 0, -1, 0, 1},
                                   {h, -1, 0.5f, 0.5f, 0, 0, 0, 0, -1, 1, 1}};
    auto column = [](float ndc) { return UINT((ndc + 1.0f) * 32.0f); };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.change);
        // In the "no blending" step the matrix is the one already set and only this state changes.
        // The bar then follows world 0 alone: (0.3 + 0.5) * 0.5 = 0.4.
        device->SetRenderState(D3DRS_VERTEXBLEND, step.blend);
        device->SetTransform(step.state, &step.matrix);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, bar, sizeof bar[0]), D3D_OK);
        readBack();
        EXPECT_EQ(pixel(column(step.shift), 32).r, 255) << "shift " << step.shift;
        EXPECT_EQ(pixel(column(step.shift - 0.12f), 32).r, 0);
        EXPECT_EQ(pixel(column(step.shift + 0.12f), 32).r, 0);
    }
}

TEST_F(RasterStateTest, IndexedDrawsWithBaseVertexFromBuffers)
{
    ComPtr<IDirect3DVertexBuffer8> vertices;
    ComPtr<IDirect3DIndexBuffer8> indices;
    ASSERT_EQ(device->CreateVertexBuffer(8 * sizeof(VertexRhwColour), D3DUSAGE_WRITEONLY, 0x44, D3DPOOL_MANAGED,
                                         vertices.addressOf()),
              D3D_OK);
    ASSERT_EQ(device->CreateIndexBuffer(6 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, indices.addressOf()),
              D3D_OK);
    BYTE* data = nullptr;
    ASSERT_EQ(vertices->Lock(0, 0, &data, 0), D3D_OK);
    auto* v = reinterpret_cast<VertexRhwColour*>(data);
    // Quad 0 (red, left half) and quad 1 (green, right half).
    for (int q = 0; q < 2; ++q) {
        float x1 = q * 32.0f, x2 = x1 + 32.0f;
        D3DCOLOR c = q == 0 ? 0xFFFF0000 : 0xFF00FF00;
        v[q * 4 + 0] = {x1, 0, 0, 1, c};
        v[q * 4 + 1] = {x2, 0, 0, 1, c};
        v[q * 4 + 2] = {x1, 64, 0, 1, c};
        v[q * 4 + 3] = {x2, 64, 0, 1, c};
    }
    vertices->Unlock();
    ASSERT_EQ(indices->Lock(0, 0, &data, 0), D3D_OK);
    // Both triangles run clockwise, so the default culling keeps them. The indices name the first
    // quad; the base vertex decides which quad is really drawn.
    const WORD quad[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(data, quad, sizeof quad);
    indices->Unlock();
    device->SetVertexShader(0x44);
    device->SetStreamSource(0, vertices.get(), sizeof(VertexRhwColour));
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    // The base vertex is added to every index, so 0..3 read vertices 4..7. The range given to the
    // draw call stays relative to it, which is why it still says 0 and 4.
    device->SetIndices(indices.get(), 4); // the second quad
    ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3D_OK);
    readBack();
    EXPECT_TRUE(near(pixel(10, 10), {0, 0, 0, 255}, 0));
    EXPECT_TRUE(near(pixel(50, 10), {0, 255, 0, 255}, 0));
    // There is no clear before this draw, so only the left half tells anything: it was black and
    // must now be red.
    device->SetIndices(indices.get(), 0);
    ASSERT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3D_OK);
    EXPECT_TRUE(near(at(10, 10), {255, 0, 0, 255}, 0));
    // Indexed UP draw of the same quad with its vertices from index 4 on.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    const WORD upIndices[6] = {4, 5, 6, 6, 5, 7};
    VertexRhwColour all[8];
    std::memcpy(all, v, sizeof all);
    // No base vertex applies here. The indices count from the start of the array, and the first
    // two numbers say that the draw uses four vertices from vertex 4 on.
    ASSERT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 4, 4, 2, upIndices, D3DFMT_INDEX16, all, sizeof all[0]),
              D3D_OK);
    readBack();
    EXPECT_TRUE(near(pixel(50, 10), {0, 255, 0, 255}, 0));
    EXPECT_TRUE(near(pixel(10, 10), {0, 0, 0, 255}, 0));
}

TEST_F(RasterStateTest, StateBlockSetsExactlyItsStatesWhenApplied)
{
    DWORD block = 0;
    // From here to EndStateBlock the Set calls go into the block instead of taking effect.
    ASSERT_EQ(device->BeginStateBlock(), D3D_OK);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF00FF00);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    ASSERT_EQ(device->EndStateBlock(&block), D3D_OK);
    // Recording did not touch the device.
    DWORD value = 0;
    device->GetRenderState(D3DRS_TEXTUREFACTOR, &value);
    EXPECT_EQ(value, 0xFFFFFFFFu);
    // The rectangle comes out in its own red. Had the recorded stage states leaked through, it
    // would show the texture factor.
    drawColourRect(0, 0, 64, 64, 0xFFFF0000);
    EXPECT_TRUE(near(at(10, 10), {255, 0, 0, 255}, 0));
    // Other states change after recording; applying brings back only the block's.
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF0000FF);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE);
    ASSERT_EQ(device->ApplyStateBlock(block), D3D_OK);
    // Red is masked at this point, yet 0x40 is expected below, so a clear must write all channels
    // regardless of the colour write mask.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF400000, 1.0f, 0);
    drawColourRect(0, 0, 64, 64, 0xFFFF0000);
    EXPECT_TRUE(near(at(10, 10), {0x40, 255, 0, 255}, 0)); // factor green; red masked still
    EXPECT_EQ(device->DeleteStateBlock(block), D3D_OK);
    // The handle is dead after the deletion, and using it again must be reported as an error.
    EXPECT_EQ(device->ApplyStateBlock(block), D3DERR_INVALIDCALL);
}

TEST_F(RasterStateTest, CapturedStateBlockTakesTheCurrentValuesOfItsStatesOnly)
{
    ComPtr<IDirect3DTexture8> recorded = makeTexture(4, 4, [](UINT, UINT) { return 0xFFFF0000u; });
    ComPtr<IDirect3DTexture8> current = makeTexture(4, 4, [](UINT, UINT) { return 0xFF00FF00u; });
    DWORD block = 0;
    ASSERT_EQ(device->BeginStateBlock(), D3D_OK);
    // The values recorded here only decide which states belong to the block; the capture below
    // replaces them.
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF0000FF);
    device->SetTexture(0, recorded.get());
    ASSERT_EQ(device->EndStateBlock(&block), D3D_OK);
    // Kept as a bare address for the comparison further down and not used to reach the object.
    IDirect3DTexture8* recordedObject = recorded.get();
    recorded.reset(); // the block holds its own reference

    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF123456);
    // The block did not record this state, so capturing must not pick up 0x40.
    device->SetRenderState(D3DRS_ALPHAREF, 0x40);
    device->SetTexture(0, current.get());
    ASSERT_EQ(device->CaptureStateBlock(block), D3D_OK);

    // Capture never changes the device; applying sets the captured values and no others.
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
    device->SetRenderState(D3DRS_ALPHAREF, 0x80);
    device->SetTexture(0, nullptr);
    ASSERT_EQ(device->ApplyStateBlock(block), D3D_OK);
    DWORD value = 0;
    device->GetRenderState(D3DRS_TEXTUREFACTOR, &value);
    EXPECT_EQ(value, 0xFF123456u);
    device->GetRenderState(D3DRS_ALPHAREF, &value);
    EXPECT_EQ(value, 0x80u);
    ComPtr<IDirect3DBaseTexture8> bound;
    ASSERT_EQ(device->GetTexture(0, bound.addressOf()), D3D_OK);
    EXPECT_EQ(bound.get(), static_cast<IDirect3DBaseTexture8*>(current.get()));
    EXPECT_NE(bound.get(), static_cast<IDirect3DBaseTexture8*>(recordedObject));
    // GetTexture handed out a reference of its own. It has to go before the references are counted
    // below.
    bound.reset();
    drawTexturedRect(0, 0, 64, 64);
    EXPECT_TRUE(near(at(10, 10), {0, 255, 0, 255}, 0));

    // Deleting the block drops its reference to the captured texture.
    EXPECT_EQ(device->SetTexture(0, nullptr), D3D_OK);
    // AddRef returns the count after adding, so one less is the count before, and the Release
    // restores it. Only the difference between the two counts is compared, so other holders do not
    // matter as long as they stay the same.
    const ULONG withBlock = current->AddRef() - 1;
    current->Release();
    EXPECT_EQ(device->DeleteStateBlock(block), D3D_OK);
    const ULONG withoutBlock = current->AddRef() - 1;
    current->Release();
    EXPECT_EQ(withoutBlock, withBlock - 1);
    EXPECT_EQ(device->CaptureStateBlock(block), D3DERR_INVALIDCALL);
}

// EQUAL lets through only identical depth values, so both vertex paths must arrive at the same
// position to the last bit. Results that are merely close would leave pixels of the first pass
// showing.
TEST_F(RasterStateTest, BlendedAndUnblendedDrawsOfOneShapeWriteTheSameDepths)
{
    // A tilted quad under a perspective camera, drawn once without vertex blending and once
    // blended with the whole weight on the first matrix; the second pass tests EQUAL.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    D3DMATRIX projection = perspectiveLH(1.1f, 1.0f, 1.0f, 500.0f);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    D3DMATRIX view = identityMatrix();
    view._41 = 0.37f;
    view._42 = -0.21f;
    view._43 = 2.13f;
    device->SetTransform(D3DTS_VIEW, &view);
    const float a = 0.7f, c = std::cos(a), s = std::sin(a);
    D3DMATRIX world = identityMatrix();
    world._11 = c;
    world._13 = -s;
    world._31 = s;
    world._33 = c;
    world._41 = 0.11f;
    world._43 = 1.7f;
    device->SetTransform(D3DTS_WORLD, &world);
    // This matrix has weight 1 - 1 = 0 in the blended pass. If it counted at all, its shift of 5
    // would push the quad aside.
    D3DMATRIX other = identityMatrix();
    other._41 = 5.0f;
    device->SetTransform(D3DTS_WORLD1, &other);
    VertexBlendNormalTex quad[4] = {{-1.3f, 1.1f, 0.3f, 1, 0, 0, 0, 0, -1, 0, 0},
                                    {1.2f, 1.3f, -0.4f, 1, 0, 0, 0, 0, -1, 1, 0},
                                    {-1.1f, -1.2f, 0.2f, 1, 0, 0, 0, 0, -1, 0, 1},
                                    {1.3f, -1.1f, -0.3f, 1, 0, 0, 0, 0, -1, 1, 1}};
    device->SetVertexShader(0x11A);
    for (bool blendedFirst : {false, true}) {
        SCOPED_TRACE(blendedFirst ? "blended first" : "unblended first");
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        // Has to be set on each turn: the turn before leaves EQUAL behind, and against the cleared
        // depth of 1.0 the first pass would then draw nothing.
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFF0000);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
        device->SetRenderState(D3DRS_VERTEXBLEND, blendedFirst ? D3DVBF_1WEIGHTS : D3DVBF_DISABLE);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
        // The second pass paints green over the red of the first wherever the depths agree. Red
        // that remains marks a pixel where they differ.
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_EQUAL);
        device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF00FF00);
        device->SetRenderState(D3DRS_VERTEXBLEND, blendedFirst ? D3DVBF_DISABLE : D3DVBF_1WEIGHTS);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
        readBack();
        int covered = 0, mismatched = 0;
        for (UINT y = 0; y < height; ++y)
            for (UINT x = 0; x < width; ++x) {
                const Rgba p = pixel(x, y);
                covered += p.r != 0 || p.g != 0;
                mismatched += p.r != 0;
            }
        // Guards against an empty picture, which would have no mismatches either. On the 64 x 64
        // target more than 512 pixels must be covered.
        EXPECT_GT(covered, int(width * height / 8));
        EXPECT_EQ(mismatched, 0) << "of " << covered << " covered pixels";
    }
}

// The program drops the fragment's alpha when nothing reads it; each reader must get it
// again right after a draw that dropped it: a source-alpha blend factor, a target that
// keeps alpha, a write mask that lets alpha in. Read-backs rebind the framebuffer, so
// each change is made between two draws of one read-back.
TEST_F(RasterStateTest, FragmentAlphaReachesWhateverReadsIt)
{
    const D3DCOLOR drawn = 0x40FF8000; // alpha 64
    const DWORD rgb = D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE;
    // The factors are set while blending is still off, so turning it on is the only change between
    // the two draws.
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);

    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    drawColourRect(0, 0, 8, 16, drawn);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    drawColourRect(8, 0, 16, 16, drawn);
    readBack();
    EXPECT_TRUE(near(pixel(4, 8), { 255, 128, 0, 255 }, 0));
    EXPECT_TRUE(near(pixel(12, 8), { 64, 32, 0, 255 }, 1)); // 255 * 64 / 255, 128 * 64 / 255

    ComPtr<IDirect3DTexture8> texture;
    ASSERT_EQ(device->CreateTexture(
                  16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, texture.addressOf()),
        D3D_OK);
    ComPtr<IDirect3DSurface8> withAlpha;
    ASSERT_EQ(texture->GetSurfaceLevel(0, withAlpha.addressOf()), D3D_OK);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    drawColourRect(0, 0, 16, 16, drawn); // on the back buffer, which drops alpha
    ASSERT_EQ(device->SetRenderTarget(withAlpha.get(), nullptr), D3D_OK);
    // Clears alpha to 128, which differs from the 64 being drawn, so the read-back tells a kept
    // alpha from a written one.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80000000, 1.0f, 0);
    drawColourRect(0, 0, 16, 8, drawn);
    // Alpha has no reader during this draw, so it may be dropped; the next draw, with the full
    // mask, needs it again.
    device->SetRenderState(D3DRS_COLORWRITEENABLE, rgb);
    drawColourRect(0, 8, 16, 12, drawn);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, rgb | D3DCOLORWRITEENABLE_ALPHA);
    drawColourRect(0, 12, 16, 16, drawn);
    std::vector<std::uint8_t> rgba;
    ASSERT_TRUE(gl::readSurface(device.get(), withAlpha.get(), rgba));
    auto row = [&](int y) {
        // Rows are 16 pixels of 4 bytes, hence 64 bytes apart. The first pixel of a row is enough,
        // as each band spans the full width.
        return Rgba { rgba[y * 64], rgba[y * 64 + 1], rgba[y * 64 + 2], rgba[y * 64 + 3] };
    };
    EXPECT_TRUE(near(row(4), { 255, 128, 0, 64 }, 0));
    EXPECT_TRUE(near(row(10), { 255, 128, 0, 128 }, 0)); // masked: the clear's alpha stays
    EXPECT_TRUE(near(row(14), { 255, 128, 0, 64 }, 0));
}
