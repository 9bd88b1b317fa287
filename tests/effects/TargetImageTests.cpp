// Scanlines, DeformTarget and Scroll drawn headless on the OpenGL device and read back:
// the rows a Scanlines clear reaches, a checkerboard's cells where each deformation
// moves them, and the rows where the scroll text shows.
#include "DeformFormula.h"
#include "HeadlessDisplay.h"

#include "archive/FileTable.h"
#include "effects/ScrollEffect.h"
#include "gpu/TargetTable.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
using namespace imagetest;
using Bytes = std::vector<std::uint8_t>;

// Pixel (x, y) of a render target's surface read back.
Pixel surfacePixel(const std::vector<std::uint8_t>& rgba, UINT width, UINT x, UINT y)
{
    const std::uint8_t* p = &rgba[(std::size_t(y) * width + x) * 4];
    return { p[0], p[1], p[2] };
}

// Fills the whole of target `index`, viewport or not, with one colour.
void fillTarget(IDirect3DDevice8& device, TargetTable& targets, std::size_t index, D3DCOLOR colour)
{
    const RenderTarget& target = targets.target(index);
    device.SetRenderTarget(target.surface.get(), target.depthSurface.get());
    D3DVIEWPORT8 whole { 0, 0, target.width, target.height, 0.0f, 1.0f };
    device.SetViewport(&whole);
    device.Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0);
}

TEST(TargetImageTests, ScanlinesClearExactlyTheRowsOfTheTargetsViewportWhenTheClearIsDue)
{
    HeadlessDisplay headless(256, 256);
    REQUIRE_DEVICE(headless);
    // Letterboxed; target 1 is screen-sized, its picture in rows 0 to 143 (256 * 9 / 16).
    TargetTable targets(headless.context(), Bytes { 0, 1, 5 });
    TestRenderContext render(headless.context(), targets);
    ASSERT_EQ(targets.target(1).viewport.Height, 144u);
    IDirect3DDevice8& device = *headless.device;
    auto scanlines = makeEffect("Scanlines", 0, 1000, 1, {});
    auto frame = makeEffect("Frame", 0, 1000, 1, { ScriptArgument::fromInteger(-1) });
    const Pixel green { 0, 255, 0 }, black { 0, 0, 0 }, white { 255, 255, 255 };

    struct Case {
        const char* what;
        bool clear;
        bool frameFirst;
    } cases[] = {
        { "clear due: Scanlines clears the viewport's rows", true, false },
        { "clear done by the frame drawn earlier: no second clear", true, true },
        { "no clear flag: nothing changes", false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fillTarget(device, targets, 1, 0xFF00FF00);
        targets.setClearEachFrame(1, c.clear);
        targets.beginFrame();
        device.BeginScene();
        if (c.frameFirst)
            frame->draw(render, 0);
        scanlines->draw(render, 0);
        device.EndScene();
        std::vector<std::uint8_t> rgba;
        ASSERT_TRUE(gl::readSurface(&device, targets.target(1).surface.get(), rgba));
        const UINT width = targets.target(1).width;
        for (UINT x : { 0u, 1u, 100u, 254u, 255u }) {
            SCOPED_TRACE(x);
            for (UINT y : { 0u, 1u, 70u, 142u, 143u, 144u, 145u, 200u, 255u }) {
                Pixel expected = green;
                if (y < 144 && c.clear)
                    expected = black;
                if (c.frameFirst && y < 144 && (x == 0 || x == 255 || y == 0 || y == 143))
                    expected = white;
                EXPECT_TRUE(near(surfacePixel(rgba, width, x, y), expected)) << "row " << y;
            }
        }
    }
}

TEST(TargetImageTests, ADeformedCheckerboardsCellsSitWhereTheFormulaMovesThem)
{
    HeadlessDisplay headless(512, 512);
    REQUIRE_DEVICE(headless);
    TargetTable targets(headless.context(), Bytes { 0, 0, 3 }); // target 1: 512 x 512
    TestRenderContext render(headless.context(), targets);
    IDirect3DDevice8& device = *headless.device;
    // Cells of 64 pixels in target 1: white where (column + row) is even, else blue.
    const Pixel light { 255, 255, 255 }, dark { 40, 80, 200 };
    auto cellColour = [&](double x, double y) { return (int(x / 64) + int(y / 64)) % 2 == 0 ? light : dark; };

    struct Case {
        int type;
        float amplitude, wavelength;
    } cases[] = { { 0, 0.07f, 0.5f }, { 1, 0.05f, 0.5f }, { 2, 90.0f, 1.0f }, { 3, 0.08f, 1.0f },
        { 4, 0.0f, 1.0f } };
    const int columns = 33, rows = 33;
    const std::int32_t localTime = 250, period = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE("deformation " + std::to_string(c.type));
        fillTarget(device, targets, 1, 0xFFFFFFFF);
        for (LONG row = 0; row < 8; ++row)
            for (LONG column = 0; column < 8; ++column)
                if ((row + column) % 2) {
                    const D3DRECT cell { column * 64, row * 64, column * 64 + 64, row * 64 + 64 };
                    device.Clear(1, &cell, D3DCLEAR_TARGET, 0xFF2850C8, 1.0f, 0);
                }
        auto deform = makeEffect("DeformTarget", 0, 2000, 0,
            { ScriptArgument::fromInteger(1), ScriptArgument::fromInteger(c.type),
                ScriptArgument::fromInteger(columns), ScriptArgument::fromReal(c.amplitude),
                ScriptArgument::fromInteger(0), ScriptArgument::fromInteger(0),
                ScriptArgument::fromInteger(period), ScriptArgument::fromReal(c.wavelength),
                ScriptArgument::fromReal(0.4f), ScriptArgument::fromReal(-0.3f) });
        targets.beginFrame();
        device.BeginScene();
        deform->draw(render, localTime);
        device.EndScene();
        headless.readAgain();

        // At each grid vertex the screen shows the source point the vertex carries; only
        // vertices whose source point lies well inside a cell are looked at.
        int checked = 0, changedCell = 0;
        for (int i = 1; i < rows - 1; ++i) {
            for (int j = 1; j < columns - 1; ++j) {
                const double k = j / 32.0, g = i / 32.0, sourceX = k * 512, sourceY = g * 512;
                if (std::fmod(sourceX, 64) < 12 || std::fmod(sourceX, 64) > 52 || std::fmod(sourceY, 64) < 12
                    || std::fmod(sourceY, 64) > 52)
                    continue;
                auto moved = [&](double kk, double gg, double& u, double& s) {
                    expectedDeformPoint(c.type, c.amplitude, 6.283185307 / c.wavelength,
                        localTime * 6.283185307 / period, 0.4, -0.3, kk, gg, 1.0, u, s);
                };
                double u, s;
                moved(k, g, u, s);
                // Where the deformation folds the picture over or squeezes it hard, which
                // triangle shows on top is not the formula's business: skip those points.
                const double h = 1e-4;
                double u1, s1, u2, s2, u3, s3, u4, s4;
                moved(k + h, g, u1, s1);
                moved(k - h, g, u2, s2);
                moved(k, g + h, u3, s3);
                moved(k, g - h, u4, s4);
                const double stretch = ((u1 - u2) * (s3 - s4) - (u3 - u4) * (s1 - s2)) / (4 * h * h);
                if (stretch < 0.3)
                    continue;
                const double px = expectedEdgeClamp(u * 512, 512, j, 32),
                             py = expectedEdgeClamp(s * 512, 512, i, 32);
                const UINT x = UINT(std::lround(std::clamp(px - 0.5, 0.0, 511.0)));
                const UINT y = UINT(std::lround(std::clamp(py - 0.5, 0.0, 511.0)));
                const Pixel expected = cellColour(sourceX, sourceY);
                EXPECT_TRUE(near(headless.at(x, y), expected, 8))
                    << "vertex (" << i << ", " << j << ") moved to (" << px << ", " << py << ")";
                ++checked;
                const Pixel undeformed = cellColour(px, py);
                changedCell += undeformed.r != expected.r;
            }
        }
        EXPECT_GT(checked, 300);
        if (c.type != 4)
            EXPECT_GT(changedCell, 10) << "the deformation carries cells to where others were";
        else
            EXPECT_EQ(changedCell, 0);
    }
}

TEST(TargetImageTests, ScrollTextShowsAtTheRowsItsPositionGives)
{
    const UINT width = 320, height = 240;
    HeadlessDisplay headless(width, height);
    REQUIRE_DEVICE(headless);
    TargetTable targets(headless.context(), Bytes { 0, 0 });
    TestRenderContext render(headless.context(), targets);
    IDirect3DDevice8& device = *headless.device;
    // Two lines of capitals, at text rows 0 to 40 and 160 to 200 of page 0.
    FileTable::Entries entries;
    entries.emplace("credits.txt", FileData(std::string_view("HHHHHHHHHH\n\n\n\nHHHHHHHHHH")));
    FileTable files(std::move(entries));
    auto scroll = makeEffect("Scroll", 0, 100000, 0,
        { ScriptArgument::fromText("credits.txt"), ScriptArgument::fromInteger(100) },
        EffectLoadContext { nullptr, &files, &device, &headless.profile });
    ASSERT_NE(scroll, nullptr);
    const auto& lines = static_cast<ScrollEffect&>(*scroll).lines();
    ASSERT_EQ(lines.size(), 2u);

    // At local time 4352 the position is -0.2: page 0's top edge is 3 units above the
    // centre of the view, and a text row y sits 10 y / 512 units lower. On the ribbon's
    // centre line (z = 0) the camera 12 units away shows half the viewport's height
    // for 12 tan(22.5 degrees) units.
    const std::int32_t localTime = 4352;
    const double position = ScrollEffect::scrollPosition(localTime, 100);
    ASSERT_NEAR(position, -0.2, 1e-9);
    const double pixelsPerUnit = (height / 2.0) / (12 * std::tan(0.3926991));
    auto screenRow = [&](LONG textRow) {
        const double world = (position * 10 + 5) - 10.0 * textRow / 512;
        return height / 2.0 - world * pixelsPerUnit;
    };

    targets.beginFrame();
    device.BeginScene();
    scroll->draw(render, localTime);
    device.EndScene();

    // Bright rows in a narrow band about the centre column, where the twist barely moves
    // the text towards or away from the camera (within 1.5 pixels here).
    std::vector<bool> bright(height, false);
    for (UINT y = 0; y < height; ++y)
        for (UINT x = width / 2 - 12; x <= width / 2 + 12; ++x)
            bright[y] = bright[y] || headless.at(x, y).r > 100;
    const double tolerance = 3;
    for (const ScrollLine& line : lines) {
        const double top = screenRow(line.rect.top), bottom = screenRow(line.rect.bottom);
        SCOPED_TRACE("line at text rows " + std::to_string(line.rect.top) + " to "
            + std::to_string(line.rect.bottom) + ": screen rows " + std::to_string(top) + " to "
            + std::to_string(bottom));
        int inside = 0;
        for (UINT y = 0; y < height; ++y)
            inside += bright[y] && y >= top - tolerance && y <= bottom + tolerance;
        EXPECT_GE(inside, 8) << "the capitals fill most of the line's 19 rows";
    }
    for (UINT y = 0; y < height; ++y) {
        bool inALine = false;
        for (const ScrollLine& line : lines)
            inALine = inALine
                || (y >= screenRow(line.rect.top) - tolerance
                    && y <= screenRow(line.rect.bottom) + tolerance);
        if (!inALine) {
            EXPECT_FALSE(bright[y]) << "row " << y << " is lit outside the text's lines";
        }
    }
}
}
