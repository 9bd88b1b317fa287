// Scanlines and DeformTarget on the recording device: the target selection, the grid's
// size, the envelope, every deformation's vertices against its formula, the clamped
// borders, and the arguments that leave nothing to draw.
#include "DeformFormula.h"
#include "EffectMaking.h"
#include "RecordingFixture.h"
#include "RenderFixture.h"

#include "effects/DeformGrid.h"
#include "effects/DeformTargetEffect.h"
#include "effects/EffectRegistry.h"
#include "gpu/Overlay.h"
#include "gpu/StateBlockRecorders.h"
#include "gpu/TargetTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {
using Bytes = std::vector<std::uint8_t>;

// Draws effects made by name on a recording device and checks the recorded calls in place of
// pixels. The tests start with the target selection and clear that Scanlines makes, go on to the
// grid size and envelope as plain functions, and end with the vertices and indices that
// DeformTarget passes to DrawIndexedPrimitiveUP. DeformArguments builds the script arguments, and
// the DeformTargetDrawing fixture holds the device, targets and render context. The log is cleared
// shortly before a draw, so that the counts and call lists cover that draw alone.
std::vector<OverlayTexturedVertex> gridOf(const recording::RecordedCall& call)
{
    std::vector<OverlayTexturedVertex> vertices(call.vertexData.size() / sizeof(OverlayTexturedVertex));
    std::memcpy(vertices.data(), call.vertexData.data(), vertices.size() * sizeof(OverlayTexturedVertex));
    return vertices;
}

// Two bytes an index, matching the D3DFMT_INDEX16 in the recorded call. The bytes are copied out
// and not read in place, because a byte buffer promises no alignment for wider types.
std::vector<std::uint16_t> indicesOf(const recording::RecordedCall& call)
{
    std::vector<std::uint16_t> indices(call.indexData.size() / 2);
    std::memcpy(indices.data(), call.indexData.data(), indices.size() * 2);
    return indices;
}

// The script arguments in the order the effect takes them. The defaults draw a wave at full
// strength from target 1, without fades, so a test sets just what it is about. Designated
// initialisers must name the fields in this order.
struct DeformArguments {
    std::int32_t source = 1, type = 0, columns = 33;
    float amplitude = 0.05f;
    std::int32_t fadeIn = 0, fadeOut = 0, period = 1000;
    float wavelength = 0.5f, phaseX = 0.0f, phaseY = 0.0f;
    // How many of them the script gives, from the first.
    std::size_t given = 10;

    ScriptArgumentList list() const
    {
        ScriptArgumentList all { ScriptArgument::fromInteger(source), ScriptArgument::fromInteger(type),
            ScriptArgument::fromInteger(columns), ScriptArgument::fromReal(amplitude),
            ScriptArgument::fromInteger(fadeIn), ScriptArgument::fromInteger(fadeOut),
            ScriptArgument::fromInteger(period), ScriptArgument::fromReal(wavelength),
            ScriptArgument::fromReal(phaseX), ScriptArgument::fromReal(phaseY) };
        // Cuts from the end, as a script that stops early would: given = 6 keeps source to
        // fade-out and drops the period, the wavelength and both phases.
        all.resize(given);
        return all;
    }
};

// ---------------------------------------------------------------------------------------
// Scanlines

TEST(Scanlines, SelectsItsTargetAndClearsItOnlyWhenTheClearIsDue)
{
    RecordingSetup setup(1024, 768);
    Bytes file = { 0, 1, 3 }; // letterbox; target 1 512 x 512
    TargetTable targets(setup.context(), file);
    TestRenderContext render(setup.context(), targets);
    auto onTarget1 = makeEffect("Scanlines", 0, 1000, 1, {});
    ASSERT_NE(onTarget1, nullptr);

    targets.setClearEachFrame(1, true);
    // A new frame makes the clear due again. It comes after the flag is set and before the log is
    // emptied, so only what the draws do is counted.
    targets.beginFrame();
    setup.log().clear();
    onTarget1->draw(render, 0);
    onTarget1->draw(render, 10); // a second time in the same frame: no second clear
    // Flags 1: D3DCLEAR_TARGET, over the target's viewport.
    EXPECT_EQ(setup.calls("Clear"),
        (std::vector<std::string> { "Clear(1, {0, 0, 512, 512}, 1, 0x00000000, 1, 0)" }));
    // Unlike the clear, the selection is repeated by each draw.
    EXPECT_EQ(setup.log().count("SetRenderTarget"), 2u);
    EXPECT_EQ(setup.log().count("SetViewport"), 2u);
    EXPECT_EQ(targets.current(), 1u);
    // The effect puts nothing on the target itself: no geometry, texture or state block.
    for (const char* draw : { "DrawPrimitiveUP", "DrawIndexedPrimitiveUP", "SetTexture", "ApplyStateBlock" })
        EXPECT_EQ(setup.log().count(draw), 0u) << draw;

    // Without the clear flag it only selects; on a target that does not exist it does nothing.
    targets.setClearEachFrame(1, false);
    // Without a new frame the missing clear would prove nothing, since this frame's clear has
    // already been done.
    targets.beginFrame();
    setup.log().clear();
    onTarget1->draw(render, 20);
    EXPECT_EQ(setup.log().count("Clear"), 0u);
    EXPECT_EQ(setup.log().count("SetRenderTarget"), 1u);
    auto onMissing = makeEffect("Scanlines", 0, 1000, 3, {});
    setup.log().clear();
    onMissing->draw(render, 0);
    // Not even a SetRenderTarget, so the target selected before stays selected.
    EXPECT_TRUE(setup.log().calls().empty());
}

// ---------------------------------------------------------------------------------------
// The grid and the envelope

TEST(DeformGrid, SizeOnAViewport)
{
    // Rows are columns * height / width with the fraction dropped, which keeps the cells about
    // square: 33 * 576 / 1024 = 18.56 gives 18. Each cell makes two triangles, so 33 x 18 vertices
    // give 32 * 17 * 2 = 1088. Two columns on the same viewport come to 1.125, a single row, which
    // is too few.
    struct Case {
        std::int32_t columns;
        float width, height;
        GridProblem problem;
        int rows;
        // Counted in 64 bits: the largest column count times its rows is far beyond 32 bits and
        // must still be seen as too many, not wrap round to a small number.
        std::int64_t vertices, triangles;
    } cases[] = {
        { 33, 1024, 576, GridProblem::none, 18, 594, 1088 },
        { 33, 1024, 768, GridProblem::none, 24, 792, 1472 },
        { 2, 100, 100, GridProblem::none, 2, 4, 2 },
        // 341 columns on 1024 x 576: 191 rows, 65131 vertices; 342 give 192 x 342 = 65664.
        { 341, 1024, 576, GridProblem::none, 191, 65131, 129200 },
        { 342, 1024, 576, GridProblem::tooManyVertices, 0, 0, 0 },
        { std::numeric_limits<std::int32_t>::max(), 1024, 576, GridProblem::tooManyVertices, 0, 0, 0 },
        { 1, 1024, 576, GridProblem::tooFewColumns, 0, 0, 0 },
        { 0, 1024, 576, GridProblem::tooFewColumns, 0, 0, 0 },
        { -33, 1024, 576, GridProblem::tooFewColumns, 0, 0, 0 },
        { 2, 1024, 576, GridProblem::tooFewRows, 0, 0, 0 },
        { 33, 1024, 0, GridProblem::emptyViewport, 0, 0, 0 },
        { 33, 0, 576, GridProblem::emptyViewport, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " columns on " + std::to_string(int(c.width)) + " x "
            + std::to_string(int(c.height)));
        GridSize size = deformGridSize(c.columns, c.width, c.height);
        EXPECT_EQ(size.problem, c.problem);
        // The zeros in the problem cases are fillers, not expected sizes.
        if (c.problem != GridProblem::none)
            continue;
        EXPECT_EQ(size.columns, c.columns);
        EXPECT_EQ(size.rows, c.rows);
        EXPECT_EQ(size.vertices(), c.vertices);
        EXPECT_EQ(size.triangles(), c.triangles);
    }
}

TEST(DeformGrid, EnvelopeOverTheEffectsLife)
{
    // Here a is the time since the effect's start and span its whole life. The level rises as a /
    // fadeIn and falls as (span - a) / fadeOut: at 1900 of 2000 with a fade-out of 500 it is 100 /
    // 500 = 0.2.
    struct Case {
        std::int64_t a, span;
        std::int32_t fadeIn, fadeOut;
        float level;
    } cases[] = {
        // Fading in and out over 500 ms of 2000.
        { -10, 2000, 500, 500, 0.0f },
        { 0, 2000, 500, 500, 0.0f },
        { 250, 2000, 500, 500, 0.5f },
        { 500, 2000, 500, 500, 1.0f },
        { 1000, 2000, 500, 500, 1.0f },
        { 1500, 2000, 500, 500, 1.0f },
        { 1750, 2000, 500, 500, 0.5f },
        { 1900, 2000, 500, 500, 0.2f },
        { 2000, 2000, 500, 500, 0.0f },
        // A negative fade-in turns it upside down: full at the ends, nothing between.
        { 0, 2000, -500, 500, 1.0f },
        { 250, 2000, -500, 500, 0.5f },
        { 1000, 2000, -500, 500, 0.0f },
        { 1750, 2000, -500, 500, 0.5f },
        { 2000, 2000, -500, 500, 1.0f },
        // Without fades the strength is full inside the effect's life.
        { 1, 2000, 0, 0, 1.0f },
        { 1999, 2000, 0, 0, 1.0f },
        // A negative fade-out falls the same way as a positive one.
        { 1750, 2000, 0, -500, 0.5f },
        // The extreme fade lengths and a life longer than 32 bits can count.
        { 1073741824, 4000000000LL, std::numeric_limits<std::int32_t>::min(), 0, 0.5f },
        { 3000000000LL, 4000000000LL, 0, 0, 1.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("a " + std::to_string(c.a) + " of " + std::to_string(c.span) + ", fades "
            + std::to_string(c.fadeIn) + " / " + std::to_string(c.fadeOut));
        // With the smallest 32-bit fade-in, a = 2^30 is half of its 2^31 length, so the
        // upside-down level is 1 - 0.5. That length cannot be negated within 32 bits, so the
        // envelope has to widen it first.
        EXPECT_NEAR(deformEnvelope(c.a, c.span, c.fadeIn, c.fadeOut), c.level, 1e-6f);
    }
}

TEST(DeformGrid, StrengthFollowsTheEnvelopeOfTheEffectsOwnLife)
{
    // The strength is the amplitude times the envelope: 250 ms into a 500 ms fade gives 0.08 * 0.5
    // = 0.04.
    DeformArguments arguments;
    arguments.amplitude = 0.08f;
    arguments.fadeIn = 500;
    arguments.fadeOut = 500;
    auto effect = makeEffect("DeformTarget", 0, 2000, 0, arguments.list());
    // The cast holds because the registered name DeformTarget makes this class; frameAt is not
    // reached through Effect.
    auto& deform = static_cast<DeformTargetEffect&>(*effect);
    EXPECT_NEAR(deform.frameAt(250).strength, 0.04f, 1e-7f);
    EXPECT_NEAR(deform.frameAt(1000).strength, 0.08f, 1e-7f);
    EXPECT_NEAR(deform.frameAt(1750).strength, 0.04f, 1e-7f);
    // Demo times far apart: their difference does not fit 32 bits, the life still counts.
    deform.startTime = -2000000000;
    // The life is now 4000000000 ms. Kept in 32 bits it would wrap to -294967296, and a time of
    // 1000000 would seem to lie past the end.
    deform.endTime = 2000000000;
    EXPECT_NEAR(deform.frameAt(1000000).strength, 0.08f, 1e-7f);
}

// ---------------------------------------------------------------------------------------
// The vertices against the formulas

class DeformTargetDrawing : public ::testing::Test {
protected:
    // 1024 x 768, letterboxed to (0, 96, 1024, 576); target 1 512 x 512, target 2 the
    // screen's size, letterboxed at its top.
    RecordingSetup setup { 1024, 768 };
    Bytes file { 0, 1, 3, 5 };
    // Declared after the device and the file it is built from: members are initialised from the
    // top down and destroyed from the bottom up, so the device outlives the targets.
    TargetTable targets { setup.context(), file };
    TestRenderContext render { setup.context(), targets };

    // Runs one draw and returns its only indexed draw call. If there is none the expectation fails
    // and an empty call comes back, so a caller's size check fails cleanly where draws[0] would
    // read past the end.
    recording::RecordedCall drawOnce(Effect& effect, std::int32_t localTime)
    {
        setup.log().clear();
        effect.draw(render, localTime);
        auto draws = setup.log().callsNamed("DrawIndexedPrimitiveUP");
        EXPECT_EQ(draws.size(), 1u);
        return draws.empty() ? recording::RecordedCall {} : draws[0];
    }
};

TEST_F(DeformTargetDrawing, EveryDeformationMovesTheVerticesByItsFormula)
{
    // Types 4 and -1 stand for numbers without a deformation; their large amplitude would show at
    // once if it were used.
    struct Case {
        int type;
        float amplitude;
    } cases[] = { { 0, 0.04f }, { 1, 0.02f }, { 2, 90.0f }, { 3, 0.1f }, { 4, 0.3f }, { -1, 0.3f } };
    // A quarter of the period, so the phase is pi / 2 and differs clearly from an effect that
    // ignores the time.
    const std::int32_t a = 250, period = 1000;
    // The letterboxed viewport: 96 rows of border above and below the 576 that are drawn, and e =
    // 16 / 9.
    const double X = 0, Y = 96, W = 1024, H = 576, e = W / H;
    const double pi2 = 6.283185307179586;
    for (const Case& c : cases) {
        SCOPED_TRACE("deformation " + std::to_string(c.type));
        DeformArguments arguments;
        arguments.type = c.type;
        arguments.amplitude = c.amplitude;
        arguments.period = period;
        arguments.wavelength = 0.4f;
        arguments.phaseX = 0.3f;
        arguments.phaseY = -0.7f;
        auto effect = makeEffect("DeformTarget", 0, 2000, 0, arguments.list());
        recording::RecordedCall call = drawOnce(*effect, a);
        EXPECT_EQ(
            call.text(), "DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 594, 1088, D3DFMT_INDEX16, 24)");
        std::vector<OverlayTexturedVertex> grid = gridOf(call);
        ASSERT_EQ(grid.size(), 594u);
        const double b = pi2 / 0.4, phase = a * pi2 / period;
        // The source picture is 512 x 512, but its texture may be larger, so the coordinates end
        // at 512 / width and 512 / height and not at 1.
        const double su = 512.0 / targets.target(1).width, sv = 512.0 / targets.target(1).height;
        int moved = 0;
        for (int i = 0; i < 18; ++i) {
            for (int j = 0; j < 33; ++j) {
                // Dividing by one less than the count puts the last column and the last row
                // exactly on 1, the far edge.
                const double k = j / 32.0, g = i / 17.0;
                double u, s;
                // Phases and amplitude are passed again as plain numbers, so the expected point
                // owes nothing to the effect's own arithmetic.
                expectedDeformPoint(c.type, c.amplitude, b, phase, 0.3, -0.7, k, g, e, u, s);
                double px = u * W, py = s * H;
                // Clamped in viewport pixels, before the viewport's origin is added; columns 0 and
                // 32 are held on the edges whatever the formula gives.
                px = expectedEdgeClamp(px, W, j, 32);
                py = expectedEdgeClamp(py, H, i, 17);
                const OverlayTexturedVertex& v = grid[std::size_t(i * 33 + j)];
                // Pixel centres lie on whole coordinates in Direct3D 8, so the half pixel taken
                // off lines texels up with pixels. The tolerance allows for the effect's single
                // precision.
                ASSERT_NEAR(v.x, X + px - 0.5, 0.02) << "row " << i << " column " << j;
                ASSERT_NEAR(v.y, Y + py - 0.5, 0.02) << "row " << i << " column " << j;
                EXPECT_EQ(v.z, 1.0f);
                EXPECT_EQ(v.rhw, 1.0f);
                // The texture coordinates follow the undeformed grid point; only the position
                // moves, and that is what bends the picture.
                EXPECT_NEAR(v.u, k * su, 1e-6);
                EXPECT_NEAR(v.v, g * sv, 1e-6);
                // Adds 1 for a vertex that ends more than a pixel from its flat place in either
                // direction.
                moved += std::abs(px - k * W) > 1 || std::abs(py - g * H) > 1;
            }
        }
        // Guards the comparison above: without it, a formula and an effect that both left the grid
        // flat would agree and pass.
        if (c.type >= 0 && c.type <= 3)
            EXPECT_GT(moved, 50) << "the deformation moves the grid";
        else
            EXPECT_EQ(moved, 0) << "other numbers leave the grid flat";
    }
}

TEST_F(DeformTargetDrawing, SwirlOf90DegreesTurnsAQuarterWidthFromTheCentreBy45)
{
    // A square viewport: 33 x 33 vertices, the middle row at G = 0.5.
    RecordingSetup square(1024, 1024);
    // No letterbox here, so the viewport is the whole 1024 x 1024 and neighbouring vertices are 32
    // pixels apart.
    TargetTable squareTargets(square.context(), Bytes { 0, 0, 3 });
    TestRenderContext squareRender(square.context(), squareTargets);
    DeformArguments arguments;
    arguments.type = 2;
    arguments.amplitude = 90.0f;
    auto effect = makeEffect("DeformTarget", 0, 2000, 0, arguments.list());
    effect->draw(squareRender, 1000);
    auto draws = square.log().callsNamed("DrawIndexedPrimitiveUP");
    ASSERT_EQ(draws.size(), 1u);
    std::vector<OverlayTexturedVertex> grid = gridOf(draws[0]);
    ASSERT_EQ(grid.size(), 33u * 33u);
    // The turn shrinks from the full amplitude at the centre to nothing at half the width: at 0.25
    // it is (1 - 2 * 0.25) * 90 = 45 degrees. The offset is then 0.25 * 0.7071 * 1024, about 181
    // pixels along each axis.
    const double turned = 0.25 * std::sqrt(0.5) * 1024; // 0.25 at 45 degrees, in pixels
    // Right of the centre (K = 0.75) it turns down; left of it (K = 0.25) up.
    EXPECT_NEAR(grid[16 * 33 + 24].x, 512 + turned - 0.5, 0.01);
    EXPECT_NEAR(grid[16 * 33 + 24].y, 512 + turned - 0.5, 0.01);
    EXPECT_NEAR(grid[16 * 33 + 8].x, 512 - turned - 0.5, 0.01);
    EXPECT_NEAR(grid[16 * 33 + 8].y, 512 - turned - 0.5, 0.01);
    // Half the width or more from the centre nothing moves.
    for (int index : { 2 * 33 + 2, 4 * 33 + 4, 28 * 33 + 4, 4 * 33 + 28 }) {
        // Row 4, column 4 is 12 cells from the centre both ways, 12 / 32 * 1.414 = 0.53 of the
        // width, so its turn is 0 and it keeps its flat place; the other three are as far out or
        // farther.
        EXPECT_NEAR(grid[index].x, (index % 33) * 32.0 - 0.5, 0.01);
        EXPECT_NEAR(grid[index].y, (index / 33) * 32.0 - 0.5, 0.01);
    }
    // The centre itself stays.
    EXPECT_NEAR(grid[16 * 33 + 16].x, 511.5, 0.01);
    EXPECT_NEAR(grid[16 * 33 + 16].y, 511.5, 0.01);
}

TEST_F(DeformTargetDrawing, BordersStayOnTheEdgesAndInteriorVerticesAreClampedToThem)
{
    // These types take the amplitude as a fraction of the viewport. The swirl is left out because
    // its amplitude is in degrees, and 0.6 would hardly turn it.
    for (int type : { 0, 1, 3 }) {
        SCOPED_TRACE(type);
        DeformArguments arguments;
        arguments.type = type;
        arguments.amplitude = 0.6f; // far beyond the viewport
        auto effect = makeEffect("DeformTarget", 0, 2000, 0, arguments.list());
        std::vector<OverlayTexturedVertex> grid = gridOf(drawOnce(*effect, 333));
        ASSERT_EQ(grid.size(), 594u);
        int onEdge = 0;
        for (int i = 0; i < 18; ++i) {
            for (int j = 0; j < 33; ++j) {
                const OverlayTexturedVertex& v = grid[std::size_t(i * 33 + j)];
                EXPECT_GE(v.x, -0.5f);
                // The limits are the viewport's edges less the half pixel: 0 and 1024 across, 96
                // and 672 down.
                EXPECT_LE(v.x, 1023.5f);
                EXPECT_GE(v.y, 95.5f);
                EXPECT_LE(v.y, 671.5f);
                if (j == 0 || j == 32) {
                    // Compared exactly, because a border vertex is put on the edge and not
                    // computed to lie near it; a small gap would show as a seam.
                    EXPECT_EQ(v.x, j == 0 ? -0.5f : 1023.5f);
                }
                if (i == 0 || i == 17) {
                    EXPECT_EQ(v.y, i == 0 ? 95.5f : 671.5f);
                }
                const bool interior = i > 0 && i < 17 && j > 0 && j < 32;
                // Border vertices lie on an edge in any case, so only interior ones can show that
                // the clamp took effect.
                onEdge += interior && (v.x == -0.5f || v.x == 1023.5f || v.y == 95.5f || v.y == 671.5f);
            }
        }
        EXPECT_GT(onEdge, 0) << "some interior vertex is pushed out and clamped";
    }
}

TEST_F(DeformTargetDrawing, DrawsTheSourceTextureThroughTheGridBetweenItsBlocks)
{
    DeformArguments arguments;
    arguments.source = 2;
    auto effect = makeEffect("DeformTarget", 0, 2000, 0, arguments.list());
    recording::RecordedCall call = drawOnce(*effect, 100);
    std::vector<std::uint16_t> indices = indicesOf(call);
    // 32 x 17 cells, two triangles each, three indices a triangle.
    ASSERT_EQ(indices.size(), 1088u * 3);
    // Row 1, column 1: (33, 0, 1) and (33, 1, 34); the last cell ends on vertex 593.
    EXPECT_EQ(std::vector<std::uint16_t>(indices.begin(), indices.begin() + 6),
        (std::vector<std::uint16_t> { 33, 0, 1, 33, 1, 34 }));
    // The last cell is row 17, column 32: 592 is 17 * 33 + 31, 559 is the vertex above it, and 560
    // and 593 are their right-hand neighbours.
    EXPECT_EQ(std::vector<std::uint16_t>(indices.end() - 6, indices.end()),
        (std::vector<std::uint16_t> { 592, 559, 560, 592, 560, 593 }));
    // The screen-sized source holds its picture in the top 1024 x 576 of its texture.
    std::vector<OverlayTexturedVertex> grid = gridOf(call);
    // The last vertex is the bottom right corner of the grid, so its coordinates are the full
    // extent of the picture within the texture.
    EXPECT_NEAR(grid.back().u, 1024.0 / targets.target(2).width, 1e-6);
    EXPECT_NEAR(grid.back().v, 576.0 / targets.target(2).height, 1e-6);

    std::vector<std::string> names = setup.log().names();
    auto draw = std::find(names.begin(), names.end(), "DrawIndexedPrimitiveUP");
    ASSERT_NE(draw, names.end());
    // Nothing may come between the blocks and the draw: the first block is applied right before it
    // and the second right after it.
    EXPECT_EQ(*(draw - 1), "ApplyStateBlock");
    EXPECT_EQ(*(draw + 1), "ApplyStateBlock");
    const auto& blocks = deformTargetStateBlocks().blocks();
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(setup.calls("ApplyStateBlock"),
        (std::vector<std::string> { "ApplyStateBlock(" + std::to_string(blocks[0].handle) + ")",
            "ApplyStateBlock(" + std::to_string(blocks[1].handle) + ")" }));
    std::vector<std::string> textures = setup.calls("SetTexture");
    ASSERT_EQ(textures.size(), 1u);
    EXPECT_NE(textures[0], "SetTexture(0, NULL)");
    // The texture has to be bound before the draw call that samples it.
    EXPECT_LT(std::find(names.begin(), names.end(), "SetTexture"), draw);
}

TEST_F(DeformTargetDrawing, ArgumentsThatLeaveNothingToDrawAreSaidOnceAndDrawNothing)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Each case changes one or two arguments and leaves the rest at drawable defaults, so the
    // message can come only from those. The expected text is a part of the message and is searched
    // for, not compared whole.
    struct Case {
        const char* what;
        DeformArguments arguments;
        std::string said;
    } cases[] = {
        { "wave with period 0", { .type = 0, .period = 0 }, "DeformTarget: period 0" },
        { "ripple with period 0", { .type = 1, .period = 0 }, "DeformTarget: period 0" },
        { "wave with wavelength 0", { .type = 0, .wavelength = 0.0f }, "DeformTarget: wavelength 0" },
        { "ripple with wavelength 0", { .type = 1, .wavelength = 0.0f }, "DeformTarget: wavelength 0" },
        { "one column", { .columns = 1 }, "DeformTarget: columns 1 is below 2" },
        { "no columns", { .columns = 0 }, "DeformTarget: columns 0 is below 2" },
        { "negative columns", { .columns = -7 }, "DeformTarget: columns -7 is below 2" },
        { "two columns, one row", { .columns = 2 }, "fewer than 2 rows on a 1024 x 576 viewport" },
        { "a grid past 65535 vertices", { .columns = 400 }, "more than 65535 vertices" },
        // Left-out arguments read as 0: the message names them rather than the stand-in.
        { "only a source and a deformation", { .given = 2 },
            "DeformTarget: 2 of its 10 arguments given, missing columns, amplitude, fade-in, fade-out, "
            "period, "
            "wavelength, horizontal phase, vertical phase; nothing is drawn" },
        { "a wave without its period", { .type = 0, .given = 6 },
            "DeformTarget: 6 of its 10 arguments given, missing period, wavelength, horizontal phase, "
            "vertical "
            "phase; nothing is drawn" },
        { "a ripple without its wavelength", { .type = 1, .given = 7 },
            "DeformTarget: 7 of its 10 arguments given, missing wavelength, horizontal phase, vertical "
            "phase" },
        { "a source beyond the targets", { .source = 7 }, "DeformTarget: source target 7 does not exist" },
        { "a negative source", { .source = -1 }, "DeformTarget: source target -1 does not exist" },
        { "an infinite amplitude", { .type = 3, .amplitude = inf },
            "DeformTarget: amplitude inf is not a finite" },
        { "an infinite phase", { .type = 0, .phaseY = -inf }, "vertical phase -inf is not a finite" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto effect = makeEffect("DeformTarget", 0, 2000, 0, c.arguments.list());
        // Makes the clear due again for every case, as one target table serves them all.
        targets.beginFrame();
        setup.log().clear();
        ::testing::internal::CaptureStderr();
        effect->draw(render, 500);
        // The second draw of the same effect must repeat the selection but not the message.
        effect->draw(render, 600);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(setup.log().count("DrawIndexedPrimitiveUP"), 0u);
        EXPECT_EQ(setup.log().count("ApplyStateBlock"), 0u);
        EXPECT_EQ(setup.log().count("SetRenderTarget"), 2u) << "the target is still selected";
        EXPECT_GT(setup.log().count("Clear"), 0u) << "its clear still happens at its place";
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(said.rfind("Moonquarry: ", 0), 0u) << said;
        // The search starts at 1, past the prefix that opens the message, so a match would be a
        // second message.
        EXPECT_EQ(said.find("Moonquarry: ", 1), std::string::npos) << "said once: " << said;
        EXPECT_EQ(said.substr(said.size() - 2), "\r\n");
    }
}

TEST_F(DeformTargetDrawing, UnusedArgumentsMayBeAnything)
{
    // The swirl and the bulge neither animate nor have a wavelength; the flat grid uses
    // no argument at all.
    DeformArguments swirl { .type = 2, .amplitude = 45.0f, .period = 0, .wavelength = 0.0f };
    // NaN spreads through any sum or product it enters, so finite vertices below show that the
    // amplitude stayed out of the flat grid.
    DeformArguments flat { .type = 9, .amplitude = std::numeric_limits<float>::quiet_NaN(), .period = 0 };
    for (const DeformArguments& arguments : { swirl, flat }) {
        auto effect = makeEffect("DeformTarget", 0, 2000, 0, arguments.list());
        ::testing::internal::CaptureStderr();
        std::vector<OverlayTexturedVertex> grid = gridOf(drawOnce(*effect, 500));
        // Silence matters as much as the drawing: a period or wavelength of 0 is refused only for
        // the deformations that use it.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        ASSERT_EQ(grid.size(), 594u);
        for (const OverlayTexturedVertex& v : grid) {
            EXPECT_TRUE(std::isfinite(v.x));
            EXPECT_TRUE(std::isfinite(v.y));
        }
    }
}
}
