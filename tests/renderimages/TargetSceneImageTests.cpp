// Scene effects and the targets they draw into. Into a square render target shown by
// an Image of "<Target 1>" on a 4:3 screen: the screen shows the scene with the
// target's background around it, and a square in the scene comes out square, because
// the scene was projected with the aspect of the target selected before it (the
// screen) and the target's picture is stretched back over the screen. Onto the
// letterboxed screen: the scene fills the 16:9 band, and the bars stay black.
#include "FixedFunction.h"
#include "Shapes.h"

#include <gtest/gtest.h>

namespace {
using namespace sceneimage;

constexpr int width = 160, height = 120;
const D3DCOLOR background = 0xFF203040, paint = 0xFFF0C828;
constexpr float fov = 0.8f, depth = 6.0f, half = 1.5f;

// A square of edge 2 x half, painted flat, straight in front of the camera at `depth`.
void addSquareScene(SceneWorld& world)
{
    world.addPicture("white.png", 8, flat({ 255, 255, 255, 255 }));
    world.addGeometry("square.geo", square());
    SceneListEntry entry;
    entry.name = "shown.scn";
    entry.backgroundColour = background;
    entry.ambientColour = 0xFF000000;
    scenefile::SceneFile file;
    addMaterial(file, entry, MaterialSetup { "Paint", "white.png", 0xFF000000, 0xFF000000, paint });
    scenefile::ObjectRecord square = meshAt("square.geo", 0, { 0, 0, depth });
    square.base.scale = D3DXVECTOR3(half, half, half);
    file.objects = { dummyAt({ 0, 0, depth }), cameraAt({ 0, 0, 0 }, 0, fov, 50.0f), square };
    world.addScene(entry, file);
    world.load();
}

std::unique_ptr<Effect> squareSceneInto(SceneWorld& world, std::int32_t target)
{
    return world.makeEffect(
        "Scene", target, { ScriptArgument::fromText("shown.scn"), ScriptArgument::fromInteger(0) });
}

// Probes on, just inside and just outside the square's edges, for a square whose
// picture is centred at (cx, cy) with half its width and height in pixels.
void checkSquare(HeadlessDisplay& screen, float cx, float cy, float halfWidth, float halfHeight, float margin)
{
    const Pixel painted = toPixel(colourOf(paint)), empty = toPixel(colourOf(background));
    const struct {
        float x, y;
        bool onSquare;
    } probes[] = {
        { cx, cy, true },
        { cx - halfWidth + margin, cy, true },
        { cx + halfWidth - margin, cy, true },
        { cx, cy - halfHeight + margin, true },
        { cx, cy + halfHeight - margin, true },
        { cx - halfWidth - margin, cy, false },
        { cx + halfWidth + margin, cy, false },
        { cx, cy - halfHeight - margin, false },
        { cx, cy + halfHeight + margin, false },
    };
    for (const auto& p : probes) {
        const int x = int(std::lround(p.x)), y = int(std::lround(p.y));
        EXPECT_TRUE(near(screen.at(x, y), p.onSquare ? painted : empty, 3))
            << "pixel " << x << ", " << y << (p.onSquare ? " on the square" : " beside it");
    }
}

} // namespace

TEST(TargetSceneImage, SceneDrawnIntoTarget1ShowsThroughAnImageOfIt)
{
    HeadlessDisplay screen(width, height);
    REQUIRE_DEVICE(screen);
    SceneWorld world(screen, "letterbox off\ntarget 1 128\n");
    addSquareScene(world);
    auto scene = squareSceneInto(world, 1);
    auto image = world.makeEffect("Image", 0, { ScriptArgument::fromText("<Target 1>") });
    ASSERT_TRUE(scene && image);
    world.targets.setClearEachFrame(1, true);
    // Two frames: the first selects the screen last, as every frame of the demo does.
    for (int frame = 0; frame < 2; ++frame) {
        world.beginFrame();
        scene->draw(*world.render, 0);
        image->draw(*world.render, 0);
        world.endFrame();
    }

    // The square's edges where the screen's aspect puts them, in screen pixels; the
    // picture is stretched from 128 x 128 texels: the filter gets three pixels.
    const float yScale = 1.0f / std::tan(fov / 2.0f), aspect = float(width) / float(height);
    const float halfWidth = half * yScale / aspect / depth * width / 2.0f;
    const float halfHeight = half * yScale / depth * height / 2.0f;
    ASSERT_LT(halfWidth, width / 2.0f - 6.0f);
    ASSERT_LT(halfHeight, height / 2.0f - 6.0f);
    checkSquare(screen, width / 2.0f, height / 2.0f, halfWidth, halfHeight, 3.0f);
    const Pixel empty = toPixel(colourOf(background));
    EXPECT_TRUE(near(screen.at(2, 2), empty, 3));
    EXPECT_TRUE(near(screen.at(width - 3, height - 3), empty, 3));
}

TEST(TargetSceneImage, SceneOnTheLetterboxedScreenFillsTheBandAlone)
{
    HeadlessDisplay screen(width, height);
    REQUIRE_DEVICE(screen);
    SceneWorld world(screen, "letterbox on\n");
    addSquareScene(world);
    auto scene = squareSceneInto(world, 0);
    ASSERT_TRUE(scene);
    world.beginFrame();
    scene->draw(*world.render, 0);
    world.endFrame();

    // A 16:9 band across the middle, black bars above and below it.
    const int band = width * 9 / 16, top = (height - band) / 2;
    const float yScale = 1.0f / std::tan(fov / 2.0f), aspect = float(width) / float(band);
    const float halfWidth = half * yScale / aspect / depth * width / 2.0f;
    const float halfHeight = half * yScale / depth * float(band) / 2.0f;
    checkSquare(screen, width / 2.0f, float(top) + float(band) / 2.0f, halfWidth, halfHeight, 1.5f);
    const Pixel black { 0, 0, 0 }, empty = toPixel(colourOf(background));
    for (int x : { 0, width / 2, width - 1 }) {
        EXPECT_TRUE(near(screen.at(x, top - 1), black, 0)) << "the bar above, column " << x;
        EXPECT_TRUE(near(screen.at(x, top + band), black, 0)) << "the bar below, column " << x;
        EXPECT_TRUE(near(screen.at(x, top), empty, 0)) << "the band's first row, column " << x;
        EXPECT_TRUE(near(screen.at(x, top + band - 1), empty, 0)) << "the band's last row, column " << x;
    }
}
