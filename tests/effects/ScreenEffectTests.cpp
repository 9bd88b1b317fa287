// Image, Frame and Fade on the recording device, and the loading screen with its
// overlay drawing.
#include "EffectMaking.h"
#include "RecordingFixture.h"
#include "RenderFixture.h"

#include "app/LoadingScreen.h"
#include "archive/FileTable.h"
#include "effects/EffectRegistry.h"
#include "effects/FadeEffect.h"
#include "gpu/Overlay.h"
#include "gpu/StateBlockRecorders.h"
#include "gpu/TargetTable.h"
#include "gpu/TextureTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {
using Bytes = std::vector<std::uint8_t>;

// Turns the recorded bytes of a draw back into vertices. Vertex must be the type the draw used,
// since nothing here compares it with the recorded stride; 80 bytes of 20-byte vertices give four.
// The bytes are copied because a byte buffer need not be aligned for Vertex.
template <typename Vertex> std::vector<Vertex> verticesOf(const recording::RecordedCall& call)
{
    std::vector<Vertex> vertices(call.vertexData.size() / sizeof(Vertex));
    std::memcpy(vertices.data(), call.vertexData.data(), vertices.size() * sizeof(Vertex));
    return vertices;
}

// The alpha is the elapsed share of 255, rounded down, and it replaces the top byte of the given
// colour: 500 of 1000 gives 127.5, so 0x7F, and 0x10FFFFFF becomes 0x7FFFFFFF. At 999 it is 254.7,
// so 0xFE: a fade does not quite reach 0xFF before it ends.
TEST(FadeEffect, ColoursAtTheListedTimes)
{
    struct Case {
        std::uint32_t colour;
        bool reverse;
        std::int32_t start, end, local;
        // A reversed fade rounds down the remaining share, not 255 less the elapsed one. At 500
        // that gives 0x7F again and not 0x80, and at 999 it gives 0.255, so 0.
        std::uint32_t expected;
    } cases[] = {
        { 0x000000, false, 0, 1000, 0, 0x00000000 },
        { 0x000000, false, 0, 1000, 500, 0x7F000000 },
        { 0x000000, false, 0, 1000, 999, 0xFE000000 },
        { 0x000000, true, 0, 1000, 0, 0xFF000000 },
        { 0x000000, true, 0, 1000, 500, 0x7F000000 },
        { 0x000000, true, 0, 1000, 999, 0x00000000 },
        { 0x10FFFFFF, false, 0, 1000, 500, 0x7FFFFFFF },
        { 0x00123456, false, 0, 1000, 250, 0x3F123456 },
        // With a lead-in of 500 the fade starts part-way: local time 500 of 1500.
        { 0x000000, false, 1000, 2500, 500, 0x55000000 },
        // A fade hours long still rises evenly.
        { 0x000000, false, 0, 20000000, 10000000, 0x7F000000 },
    };
    // In the longest case 10000000 * 255 is 2550000000, more than a signed 32-bit integer holds,
    // so the product needs a wider type or a floating-point one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.local);
        FadeEffect fade({ ScriptArgument::fromInteger(static_cast<std::int32_t>(c.colour)),
            ScriptArgument::fromInteger(c.reverse ? 1 : 0) });
        // The effect is built directly and not through the registry, so the times that
        // createEffect would write are set by hand.
        fade.startTime = c.start;
        fade.endTime = c.end;
        EXPECT_EQ(fade.vertexColour(c.local), c.expected);
    }
}

class ScreenEffects : public ::testing::Test {
protected:
    RecordingSetup setup { 1024, 768 };
};

TEST_F(ScreenEffects, FadeCoversTheViewportBetweenItsBlocks)
{
    Bytes file = { 0, 1 };
    TargetTable targets(setup.context(), file);
    TestRenderContext render(setup.context(), targets);
    auto fade = makeEffect(
        "Fade", 0, 1000, 0, { ScriptArgument::fromInteger(0x00FF0000), ScriptArgument::fromInteger(0) });
    ASSERT_NE(fade, nullptr);
    // Drops the calls made while setting up, so that the positions and counts below belong to the
    // draw alone.
    setup.log().clear();
    fade->draw(render, 500);
    auto draws = setup.log().callsNamed("DrawPrimitiveUP");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].text(), "DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, 20)");
    auto vertices = verticesOf<OverlayColouredVertex>(draws[0]);
    ASSERT_EQ(vertices.size(), 4u);
    // Direct3D 8 puts pixel centres at whole coordinates, so edges lie half a pixel up and to the
    // left: 95.5 to 671.5 covers rows 96 to 671. The strip runs top left, top right, bottom left,
    // bottom right.
    const float corners[4][2]
        = { { -0.5f, 95.5f }, { 1023.5f, 95.5f }, { -0.5f, 671.5f }, { 1023.5f, 671.5f } };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(vertices[i].x, corners[i][0]);
        EXPECT_EQ(vertices[i].y, corners[i][1]);
        EXPECT_EQ(vertices[i].z, 1.0f);
        EXPECT_EQ(vertices[i].rhw, 1.0f);
        EXPECT_EQ(vertices[i].colour, 0x7FFF0000u);
    }
    std::vector<std::string> names = setup.log().names();
    auto draw = std::find(names.begin(), names.end(), "DrawPrimitiveUP");
    ASSERT_NE(draw, names.end());
    // One block is applied directly before the draw and one directly after it, with no other
    // device call in between.
    EXPECT_EQ(*(draw - 1), "ApplyStateBlock");
    EXPECT_EQ(*(draw + 1), "ApplyStateBlock");
    EXPECT_EQ(setup.calls("ApplyStateBlock").front(),
        "ApplyStateBlock(" + std::to_string(fadeStateBlocks().blocks()[0].handle) + ")");
}

TEST_F(ScreenEffects, FrameOnTheLetterboxedBackBufferDrawsRows96And671)
{
    Bytes file = { 0, 1 };
    TargetTable targets(setup.context(), file);
    TestRenderContext render(setup.context(), targets);
    auto frame = makeEffect(
        "Frame", 0, 1000, 0, { ScriptArgument::fromInteger(static_cast<std::int32_t>(0xFFFFC040)) });
    setup.log().clear();
    frame->draw(render, 0);
    auto draws = setup.log().callsNamed("DrawPrimitiveUP");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].text(), "DrawPrimitiveUP(D3DPT_TRIANGLELIST, 8, 20)");
    auto v = verticesOf<OverlayColouredVertex>(draws[0]);
    // Four bars of two triangles each, six vertices a bar: top from 0, left from 6, bottom from
    // 12, right from 18.
    ASSERT_EQ(v.size(), 24u);
    // Top row: y 95.5 .. 96.5 covers the pixel centres of row 96; bottom row row 671.
    EXPECT_EQ(v[0].y, 95.5f);
    EXPECT_EQ(v[2].y, 96.5f);
    EXPECT_EQ(v[12].y, 670.5f);
    EXPECT_EQ(v[14].y, 671.5f);
    // Left column x -0.5 .. 0.5, right column 1022.5 .. 1023.5.
    EXPECT_EQ(v[6].x, -0.5f);
    EXPECT_EQ(v[7].x, 0.5f);
    EXPECT_EQ(v[18].x, 1022.5f);
    EXPECT_EQ(v[19].x, 1023.5f);
    for (const auto& vertex : v)
        EXPECT_EQ(vertex.colour, 0xFFFFC040u);
    // The only texture call unbinds stage 0, so a picture left by an earlier effect cannot show in
    // the bars.
    EXPECT_EQ(setup.calls("SetTexture"), (std::vector<std::string> { "SetTexture(0, NULL)" }));
}

TEST_F(ScreenEffects, ImageShowsATargetsTextureOrNone)
{
    Bytes file = { 0, 0, 3 };
    TargetTable targets(setup.context(), file);
    FileTable files(FileTable::Entries {});
    TextureTable textures(setup.context(), files, &targets);
    TestRenderContext render(setup.context(), targets, &textures);
    // The length is given because a plain literal would end at the NUL: ten characters of name,
    // the NUL and four of junk make 15. The name has to be cut at the NUL to find the target.
    auto image
        = makeEffect("Image", 0, 1000, 0, { ScriptArgument::fromText(std::string("<Target 1>\0junk", 15)) });
    // No such file exists in the empty table, yet the effect still draws, with no texture bound.
    auto missing = makeEffect("Image", 0, 1000, 1, { ScriptArgument::fromText("nothing.png") });
    setup.log().clear();
    image->draw(render, 0);
    missing->draw(render, 0);
    std::string targetTexture = setup.calls("SetTexture")[0];
    EXPECT_NE(targetTexture, "SetTexture(0, NULL)");
    EXPECT_EQ(setup.calls("SetTexture")[1], "SetTexture(0, NULL)");
    auto draws = setup.log().callsNamed("DrawPrimitiveUP");
    ASSERT_EQ(draws.size(), 2u);
    auto screen = verticesOf<OverlayTexturedVertex>(draws[0]);
    ASSERT_EQ(screen.size(), 4u);
    // Vertex 3 is the bottom right corner, at 1024 - 0.5 and 768 - 0.5. Below, u grows to the
    // right and v downwards, so the picture stands upright.
    EXPECT_EQ(screen[3].x, 1023.5f);
    EXPECT_EQ(screen[3].y, 767.5f);
    EXPECT_EQ(screen[1].u, 1.0f);
    EXPECT_EQ(screen[1].v, 0.0f);
    EXPECT_EQ(screen[2].u, 0.0f);
    EXPECT_EQ(screen[2].v, 1.0f);
    auto inTarget = verticesOf<OverlayTexturedVertex>(draws[1]);
    EXPECT_EQ(inTarget[3].x, 511.5f) << "drawn over target 1's viewport";
    // Drawing leaves the effect's target selected; nothing switches back to the screen afterwards.
    EXPECT_EQ(targets.current(), 1u);
}

TEST_F(ScreenEffects, AnEffectOnAMissingTargetDrawsWhereThePreviousOneWas)
{
    Bytes file = { 0, 0, 2 };
    TargetTable targets(setup.context(), file);
    TestRenderContext render(setup.context(), targets);
    // Makes target 1 current. The frame below asks for target 4, which the table lacks, so the
    // selection must stay as it is.
    targets.select(1, 0, false, false);
    auto frame = makeEffect("Frame", 0, 1000, 4, { ScriptArgument::fromInteger(-1) });
    setup.log().clear();
    frame->draw(render, 0);
    EXPECT_EQ(setup.log().count("SetRenderTarget"), 0u);
    auto v = verticesOf<OverlayColouredVertex>(setup.log().callsNamed("DrawPrimitiveUP").at(0));
    // Vertex 19 is on the outer edge of the right bar: 256 - 0.5, the width of target 1 and not of
    // the 1024-pixel screen.
    EXPECT_EQ(v[19].x, 255.5f);
}

TEST(LoadingScreen, ThePictureIsABaselineJpegOf1024By1024WithThreeComponents)
{
    const unsigned char* bytes = loadingPictureJpeg;
    std::size_t size = loadingPictureJpegSize;
    ASSERT_GT(size, 4u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xD8);
    // Walk the marker segments up to the frame header.
    std::size_t position = 2;
    bool found = false;
    // Four bytes must be left for the marker and its length. Each round moves on by at least two
    // bytes, so the walk ends even on a zero length.
    while (position + 4 <= size && bytes[position] == 0xFF) {
        unsigned char marker = bytes[position + 1];
        std::size_t length = std::size_t(bytes[position + 2]) << 8 | bytes[position + 3];
        // The codes from C1 to CF are the other kinds of frame, except C4, C8 and CC, which lie in
        // the same range but are no frame headers. FAIL leaves the test at once.
        if (marker >= 0xC1 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
            FAIL() << "not a baseline frame: marker " << int(marker);
        if (marker == 0xC0) {
            // The fields read below reach up to position + 9, so ten bytes have to be there.
            ASSERT_LE(position + 10, size);
            EXPECT_EQ(bytes[position + 4], 8) << "sample precision";
            EXPECT_EQ(std::size_t(bytes[position + 5]) << 8 | bytes[position + 6], 1024u);
            EXPECT_EQ(std::size_t(bytes[position + 7]) << 8 | bytes[position + 8], 1024u);
            EXPECT_EQ(bytes[position + 9], 3) << "components";
            found = true;
            break;
        }
        // The stored length counts its own two bytes but not the marker's two: a length of 16
        // moves on by 18.
        position += 2 + length;
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(bytes[size - 2], 0xFF);
    EXPECT_EQ(bytes[size - 1], 0xD9);
}

TEST(LoadingScreen, BarGeometry)
{
    struct Case {
        UINT width, height;
        // Whole expected values, because rounding differs with the size: the right margin is one
        // pixel narrower than the left at 800 and 1024 wide, but equal to it at 640.
        RECT bar;
    } cases[] = { { 800, 600, { 50, 442, 751, 462 } }, { 1024, 768, { 64, 565, 961, 591 } },
        { 640, 480, { 40, 353, 600, 369 } } };
    for (const Case& c : cases) {
        RECT bar = LoadingScreen::barRect(c.width, c.height);
        EXPECT_EQ(bar.left, c.bar.left);
        EXPECT_EQ(bar.top, c.bar.top);
        EXPECT_EQ(bar.right, c.bar.right);
        EXPECT_EQ(bar.bottom, c.bar.bottom);
    }
    RECT bar = LoadingScreen::barRect(800, 600);
    // The fill keeps one pixel clear of the bar on each side, which leaves 751 - 50 - 2 = 699
    // pixels. A quarter of that is 174.75, cut to 174, so the right edge is 51 + 174 = 225.
    RECT fill = LoadingScreen::fillRectFor(bar, LoadingScreen::fractionFor(1, 0));
    EXPECT_EQ(fill.left, 51);
    EXPECT_EQ(fill.right, 225);
    EXPECT_EQ(fill.top, 443);
    EXPECT_EQ(fill.bottom, 461);
    // Each of the four stages is worth a quarter, and the percentage counts within its stage: (2 +
    // 0.5) / 4 = 0.625.
    EXPECT_DOUBLE_EQ(LoadingScreen::fractionFor(2, 50), 0.625);
    EXPECT_DOUBLE_EQ(LoadingScreen::fractionFor(3, 100), 1.0);
    EXPECT_DOUBLE_EQ(LoadingScreen::fractionFor(0, 0), 0.0);
    // A full bar ends at 51 + 699 = 750, still inside the outline.
    EXPECT_EQ(LoadingScreen::fillRectFor(bar, 1.0).right, 750);
}

TEST(LoadingScreen, DrawsOneFrameWithThePictureFrameAndFill)
{
    RecordingSetup setup(800, 600);
    LoadingScreen screen(setup.context());
    EXPECT_TRUE(screen.hasPicture());
    D3DSURFACE_DESC description {};
    screen.picture->GetLevelDesc(0, &description);
    EXPECT_EQ(description.Width, 1024u);
    EXPECT_EQ(description.Height, 1024u);

    setup.log().clear();
    screen.setStage(1);
    screen.progress()(0); // the loaders report through it
    // One present for both calls: setting the stage and reporting 0 percent give a single frame.
    EXPECT_EQ(setup.device->presentCount(), 1u);
    EXPECT_DOUBLE_EQ(screen.fraction, 0.25);
    auto draws = setup.log().callsNamed("DrawPrimitiveUP");
    // The order matters, as later draws cover earlier ones: the picture, then the bar's outline,
    // then the fill.
    ASSERT_EQ(draws.size(), 3u);
    auto picture = verticesOf<OverlayTexturedVertex>(draws[0]);
    EXPECT_EQ(picture[3].x, 799.5f);
    EXPECT_EQ(picture[3].y, 599.5f);
    auto frame = verticesOf<OverlayColouredVertex>(draws[1]);
    EXPECT_EQ(frame[0].x, 49.5f);
    EXPECT_EQ(frame[0].y, 441.5f);
    EXPECT_EQ(frame[0].colour, 0xff000000u);
    auto fill = verticesOf<OverlayColouredVertex>(draws[2]);
    EXPECT_EQ(fill[0].x, 50.5f);
    // The fill's right edge of 225 and bottom of 461 from the geometry test, each less half a
    // pixel.
    EXPECT_EQ(fill[3].x, 224.5f);
    EXPECT_EQ(fill[3].y, 460.5f);
    EXPECT_EQ(fill[0].colour, 0xff88618du);
    std::vector<std::string> names = setup.log().names();
    // The device is asked for its state before the scene begins, so that a lost one can stop the
    // frame there.
    EXPECT_EQ(names.front(), "TestCooperativeLevel");
    EXPECT_EQ(names[1], "BeginScene");
    EXPECT_EQ(names[names.size() - 2], "EndScene");
    EXPECT_EQ(names.back(), "Present");
    EXPECT_EQ(setup.calls("SetRenderState")[0], "SetRenderState(D3DRS_DITHERENABLE, 1)");

    // Stage 0 at 0 % draws the frame alone.
    setup.log().clear();
    screen.setStage(0);
    screen.draw(0);
    // The fraction is 0, so the fill has no width and its draw is left out; the picture and the
    // outline remain.
    EXPECT_EQ(setup.log().count("DrawPrimitiveUP"), 2u);
}

TEST(LoadingScreen, NothingIsDrawnWhileTheDeviceIsLost)
{
    RecordingSetup setup(800, 600);
    LoadingScreen screen(setup.context());
    screen.setStage(2);
    screen.draw(50);
    setup.device->loseDevice();
    setup.log().clear();
    // Stage 2 at 90 percent would be 0.725. The lost device ends the call before that is stored,
    // so the 0.625 from draw(50) stays.
    screen.draw(90);
    EXPECT_EQ(setup.log().names(), (std::vector<std::string> { "TestCooperativeLevel" }));
    EXPECT_DOUBLE_EQ(screen.fraction, 0.625) << "nothing is stored";
}
}
