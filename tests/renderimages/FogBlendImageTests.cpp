// Fog and blending drawn through the scene renderer: white squares at known depths
// take the linear fog factor of their depth between the fog's start (a percentage of
// the first camera's far plane) and its end, and blended squares in front of an
// opaque wall mix with it by the blend factors of their material's blend mode and
// alpha source, drawn back to front where they overlap and hidden behind the wall.
#include "FixedFunction.h"
#include "Shapes.h"

#include "render/SceneRenderer.h"

#include <gtest/gtest.h>

namespace {
using namespace sceneimage;

constexpr int width = 200, height = 150;
constexpr float fov = 0.9f, aspect = float(width) / float(height);

// A square of half-size `half` at `centre`, facing the camera, with a material.
scenefile::ObjectRecord squareAt(const D3DXVECTOR3& centre, float half, std::uint16_t material)
{
    scenefile::ObjectRecord mesh = meshAt("square.geo", material, centre);
    mesh.base.scale = D3DXVECTOR3(half, half, half);
    return mesh;
}

// The camera at the origin looking along z; then a square per material.
scenefile::SceneFile lookingAlongZ(float far)
{
    scenefile::SceneFile file;
    file.objects = { dummyAt({ 0, 0, 10 }), cameraAt({ 0, 0, 0 }, 0, fov, far) };
    return file;
}

void drawAlone(SceneWorld& world, HeadlessDisplay& screen, const std::string& name)
{
    world.beginFrame();
    drawScene(world.scene(name), 0, 0, 0, *world.render);
    world.endFrame();
}

Pixel pixelAt(HeadlessDisplay& screen, const D3DXVECTOR3& point)
{
    return seenAt(screen, View({ 0, 0, 0 }, { 0, 0, 10 }, fov, aspect, width, height), point);
}

} // namespace

TEST(FogBlendImage, SquaresTakeTheLinearFogFactorOfTheirDepth)
{
    HeadlessDisplay screen(width, height);
    REQUIRE_DEVICE(screen);
    SceneWorld world(screen, "letterbox off\n");
    world.addPicture("white.png", 8, flat({ 255, 255, 255, 255 }));
    world.addGeometry("square.geo", square());
    const float far = 50.0f;
    const std::uint8_t startPercent = 40;
    const D3DCOLOR fogColour = 0xFF2040C0;
    SceneListEntry entry;
    entry.name = "fog.scn";
    entry.fogStartPercent = startPercent;
    entry.fogColour = fogColour;
    entry.backgroundColour = 0xFF000000;
    entry.ambientColour = 0xFF000000;
    scenefile::SceneFile file = lookingAlongZ(far);
    addMaterial(file, entry, MaterialSetup { "White", "white.png", 0xFF000000, 0xFF000000, 0xFFFFFFFF });
    // Each square fills the same part of the screen whatever its depth: a column each.
    const float depths[] = { 10.0f, 20.0f, 25.0f, 35.0f, 45.0f, 49.0f };
    std::vector<D3DXVECTOR3> centres;
    for (std::size_t i = 0; i < std::size(depths); ++i) {
        const float d = depths[i], column = -0.75f + 0.3f * float(i);
        centres.emplace_back(column * d * aspect * std::tan(fov / 2), 0.0f, d);
        file.objects.push_back(squareAt(centres.back(), 0.1f * d * std::tan(fov / 2), 0));
    }
    world.addScene(entry, file);
    world.load();
    drawAlone(world, screen, "fog.scn");

    // Fog runs from startPercent of the way from the near plane (1) to the far plane.
    const float start = 1.0f + (far - 1.0f) * float(startPercent) / 100.0f, end = far;
    for (std::size_t i = 0; i < centres.size(); ++i) {
        const float factor = linearFog(depths[i], start, end);
        EXPECT_TRUE(
            near(pixelAt(screen, centres[i]), toPixel(fogged({ 1, 1, 1 }, colourOf(fogColour), factor)), 3))
            << "square at depth " << depths[i] << ", fog factor " << factor;
    }
}

TEST(FogBlendImage, BlendedSquaresMixWithTheWallBehindThemByTheirBlendFactors)
{
    HeadlessDisplay screen(width, height);
    REQUIRE_DEVICE(screen);
    SceneWorld world(screen, "letterbox off\n");
    const Rgba8 wall { 60, 160, 90, 255 }, glass { 200, 120, 40, 96 }, nearTint { 240, 240, 60, 128 },
        farTint { 40, 60, 240, 160 };
    world.addPicture("wall.png", 8, flat(wall));
    world.addPicture("glass.png", 8, flat(glass));
    world.addPicture("near.png", 8, flat(nearTint));
    world.addPicture("far.png", 8, flat(farTint));
    world.addGeometry("square.geo", square());
    SceneListEntry entry;
    entry.name = "blend.scn";
    entry.backgroundColour = 0xFF000000;
    entry.ambientColour = 0xFF000000;
    scenefile::SceneFile file = lookingAlongZ(100.0f);
    // Unlit: the emissive white alone, so that a square's colour is its texel.
    auto material
        = [&](const char* name, const char* texture, int blendMode, int alphaSource, float opacity = 1.0f) {
              MaterialSetup setup { name, texture, 0xFF000000, 0xFF000000, 0xFFFFFFFF, blendMode, alphaSource,
                  opacity };
              addMaterial(file, entry, setup);
              return std::uint16_t(file.materials.size() - 1);
          };
    const std::uint16_t wallMaterial = material("Wall", "wall.png", 0, 0);
    const struct {
        const char* name;
        int blendMode, alphaSource;
        float opacity;
    } kinds[] = {
        { "AddColour", 1, 0, 1.0f },
        { "AddAlpha", 1, 1, 1.0f },
        { "MixColour", 2, 0, 1.0f },
        { "MixAlpha", 2, 1, 1.0f },
        { "MixOpacity", 2, 2, 0.5f },
    };
    file.objects.push_back(squareAt({ 0, 0, 10 }, 8.0f, wallMaterial));
    std::vector<D3DXVECTOR3> centres;
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        const auto& k = kinds[i];
        centres.emplace_back(-3.2f + 1.6f * float(i), -1.2f, 8.0f);
        file.objects.push_back(squareAt(
            centres.back(), 0.5f, material(k.name, "glass.png", k.blendMode, k.alphaSource, k.opacity)));
    }
    // Behind the wall: hidden, though blended objects write no depth.
    const D3DXVECTOR3 hidden(3.2f, 1.5f, 12.0f);
    file.objects.push_back(squareAt(hidden, 0.8f, material("Hidden", "glass.png", 2, 1)));
    // Two overlapping squares: the farther one is drawn first.
    const D3DXVECTOR3 nearCentre(-1.0f, 1.5f, 7.0f), farCentre(-0.6f, 1.5f, 8.5f);
    file.objects.push_back(squareAt(nearCentre, 0.6f, material("Near", "near.png", 2, 1)));
    file.objects.push_back(squareAt(farCentre, 0.9f, material("Far", "far.png", 2, 1)));
    world.addScene(entry, file);
    world.load();
    drawAlone(world, screen, "blend.scn");

    const Colour wallColour = colourOf(wall);
    EXPECT_TRUE(near(pixelAt(screen, { 0, -2.6f, 10 }), toPixel(wallColour), 2)) << "the wall alone";
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        const auto& k = kinds[i];
        // The opacity reaches the alpha byte as opacity x 255 truncated.
        const float alpha = k.alphaSource == 2 ? float(int(k.opacity * 255.0f)) / 255.0f : glass.a / 255.0f;
        const Colour expected = blended(colourOf(glass), alpha, wallColour, k.blendMode, k.alphaSource);
        EXPECT_TRUE(near(pixelAt(screen, centres[i]), toPixel(expected), 3)) << k.name;
    }
    EXPECT_TRUE(near(pixelAt(screen, hidden), toPixel(wallColour), 2)) << "a blended square behind the wall";
    const Colour underFar = blended(colourOf(farTint), farTint.a / 255.0f, wallColour, 2, 1);
    const Colour underBoth = blended(colourOf(nearTint), nearTint.a / 255.0f, underFar, 2, 1);
    EXPECT_TRUE(near(pixelAt(screen, { -0.8f, 1.5f, 7.0f }), toPixel(underBoth), 3))
        << "near over far over the wall";
    EXPECT_TRUE(near(pixelAt(screen, { 0.1f, 1.5f, 8.5f }), toPixel(underFar), 3)) << "the far square alone";
}
