// The 2D effects drawn headless on the OpenGL device and read back: a frame on the
// letterboxed back buffer, a fade at half time, and an image of a render target that
// an earlier effect drew into.
#include "HeadlessDisplay.h"

#include "archive/FileTable.h"
#include "gpu/TargetTable.h"
#include "gpu/TextureTable.h"

#include <gtest/gtest.h>

namespace {
using namespace imagetest;

TEST(ImageTests, FrameOnTheLetterboxedBackBufferDrawsRows96And671)
{
    HeadlessDisplay headless(1024, 768);
    REQUIRE_DEVICE(headless);
    std::vector<std::uint8_t> file = { 0, 1 };
    TargetTable targets(headless.context(), file);
    TestRenderContext render(headless.context(), targets);
    auto frame = makeEffect(
        "Frame", 0, 1000, 0, { ScriptArgument::fromInteger(static_cast<std::int32_t>(0xFFFFFFFF)) });
    // Something bright where the bars go, after the frame's own clear, so that the
    // bars' clear shows.
    targets.beginFrame();
    headless.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808080, 1.0f, 0);
    headless.device->BeginScene();
    frame->draw(render, 0);
    headless.device->EndScene();
    const Pixel white { 255, 255, 255 }, black { 0, 0, 0 };
    for (UINT x : { 0u, 1u, 500u, 1023u }) {
        SCOPED_TRACE(x);
        EXPECT_TRUE(near(headless.at(x, 96), white));
        EXPECT_TRUE(near(headless.at(x, 671), white));
        EXPECT_TRUE(near(headless.at(x, 95), black)) << "the bar above";
        EXPECT_TRUE(near(headless.at(x, 672), black)) << "the bar below";
    }
    EXPECT_TRUE(near(headless.at(0, 400), white));
    EXPECT_TRUE(near(headless.at(1023, 400), white));
    EXPECT_TRUE(near(headless.at(1, 400), black));
    EXPECT_TRUE(near(headless.at(500, 97), black));
    EXPECT_TRUE(near(headless.at(500, 670), black));
}

// A frame in which no effect draws shows black, not the picture left from before
// (the loading screen, an effect that has ended), also when the last frame ended on
// another target.
TEST(ImageTests, FrameWithoutEffectsIsBlack)
{
    HeadlessDisplay headless(256, 256);
    REQUIRE_DEVICE(headless);
    std::vector<std::uint8_t> file = { 0, 0, 1 };
    TargetTable targets(headless.context(), file);
    headless.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
    targets.select(1, 0, false, false);
    targets.beginFrame();
    headless.device->BeginScene();
    headless.device->EndScene();
    for (auto [x, y] : { std::pair { 0u, 0u }, std::pair { 128u, 128u }, std::pair { 255u, 255u } })
        EXPECT_TRUE(near(headless.at(x, y), { 0, 0, 0 })) << x << "," << y;
}

TEST(ImageTests, FadeAtHalfTime)
{
    HeadlessDisplay headless(256, 256);
    REQUIRE_DEVICE(headless);
    std::vector<std::uint8_t> file;
    TargetTable targets(headless.context(), file);
    TestRenderContext render(headless.context(), targets);
    auto fade = makeEffect(
        "Fade", 0, 1000, 0, { ScriptArgument::fromInteger(0x000000FF), ScriptArgument::fromInteger(0) });
    headless.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
    headless.device->BeginScene();
    fade->draw(render, 500); // alpha 0x7F: white * 128/255 + blue * 127/255
    headless.device->EndScene();
    int kept = 255 - 127;
    EXPECT_TRUE(near(headless.at(128, 128), { kept, kept, 255 }));
    EXPECT_TRUE(near(headless.at(0, 0), { kept, kept, 255 }));
    EXPECT_TRUE(near(headless.at(255, 255), { kept, kept, 255 }));
}

TEST(ImageTests, ImageOfATargetShowsWhatAnEarlierEffectDrewThere)
{
    HeadlessDisplay headless(256, 256);
    REQUIRE_DEVICE(headless);
    std::vector<std::uint8_t> file = { 0, 0, 1 }; // target 1: 128 x 128
    TargetTable targets(headless.context(), file);
    TestRenderContext render(headless.context(), targets);
    FileTable files(FileTable::Entries {});
    TextureTable textures(headless.context(), files, &targets);
    TestRenderContext withTextures(headless.context(), targets, &textures);
    // Into target 1: a solid red fade (reversed, at local time 0: opaque), then a
    // green frame; onto the screen: the picture of target 1.
    auto red = makeEffect(
        "Fade", 0, 1000, 1, { ScriptArgument::fromInteger(0x00FF0000), ScriptArgument::fromInteger(1) });
    auto green = makeEffect(
        "Frame", 0, 1000, 1, { ScriptArgument::fromInteger(static_cast<std::int32_t>(0xFF00FF00)) });
    auto image = makeEffect("Image", 0, 1000, 0, { ScriptArgument::fromText("<Target 1>") });
    targets.beginFrame();
    headless.device->BeginScene();
    red->draw(withTextures, 0);
    green->draw(withTextures, 0);
    image->draw(withTextures, 0);
    headless.device->EndScene();
    // The 128-pixel picture stretched over 256 pixels: its one-pixel frame covers two.
    EXPECT_TRUE(near(headless.at(128, 128), { 255, 0, 0 }));
    EXPECT_TRUE(near(headless.at(5, 128), { 255, 0, 0 }));
    EXPECT_TRUE(near(headless.at(0, 128), { 0, 255, 0 }, 40));
    EXPECT_TRUE(near(headless.at(128, 0), { 0, 255, 0 }, 40));
    EXPECT_TRUE(near(headless.at(255, 255), { 0, 255, 0 }, 40));
}
}
