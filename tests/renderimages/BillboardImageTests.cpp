// Billboards drawn through the scene renderer, seen by a camera off to one side: the
// picture faces the camera upright, its top-left quarter at the top-left, as wide and
// as tall as the billboard's size at its depth; a spin turns it about the line of
// sight, the quarters going round with it.
#include "FixedFunction.h"
#include "Shapes.h"

#include "render/SceneRenderer.h"

#include <gtest/gtest.h>

#include <numbers>

namespace {
using namespace sceneimage;

constexpr int width = 160, height = 120;

} // namespace

TEST(BillboardImage, BillboardFacesTheCameraUprightAndTurnsWithItsSpin)
{
    HeadlessDisplay screen(width, height);
    REQUIRE_DEVICE(screen);
    SceneWorld world(screen, "letterbox off\n");
    addQuartersPicture(world, "quarters.png");
    const D3DXVECTOR3 eye(2.0f, 1.5f, -6.0f), centre(0.3f, 0.2f, 0.0f);
    const float fov = 0.8f, halfWidth = 1.2f, halfHeight = 0.8f, quarterTurn = std::numbers::pi_v<float> / 2;
    const D3DCOLOR background = 0xFF000000;
    for (const char* name : { "upright.scn", "spun.scn" }) {
        SceneListEntry entry;
        entry.name = name;
        entry.backgroundColour = background;
        entry.ambientColour = 0xFF000000;
        scenefile::SceneFile file;
        addMaterial(
            file, entry, MaterialSetup { "Sign", "quarters.png", 0xFF000000, 0xFF000000, 0xFFFFFFFF });
        scenefile::ObjectRecord sign;
        sign.kind = std::uint8_t(ObjectKind::Billboard);
        sign.material = 0;
        sign.width = 2 * halfWidth;
        sign.height = 2 * halfHeight;
        sign.base.position = centre;
        // The spin is the x angle of the Euler keys at the time drawn (1000 ms).
        const float spin = std::string(name) == "spun.scn" ? quarterTurn : 0.0f;
        sign.tm.rotation.keys = { scenefile::Key3 { 0, 0, { 0, 0, 0 }, { 0, 0, 0 }, { spin, 0, 0 } },
            scenefile::Key3 { 1000, 0, { spin, 0, 0 }, { spin, 0, 0 }, { spin, 0, 0 } } };
        file.objects = { dummyAt(centre), cameraAt(eye, 0, fov, 50.0f), sign };
        world.addScene(entry, file);
    }
    world.load();

    const View view(eye, centre, fov, float(width) / float(height), width, height);
    // The screen's right and down in the world, and the direction toward the viewer.
    const D3DXVECTOR3 right = view.right, down = -view.up, toViewer = -view.forward;
    for (const char* name : { "upright.scn", "spun.scn" }) {
        SCOPED_TRACE(name);
        world.beginFrame();
        drawScene(world.scene(name), 0, 0, 1000, *world.render);
        world.endFrame();
        const float spin = std::string(name) == "spun.scn" ? quarterTurn : 0.0f;
        const D3DXVECTOR3 r = turned(right * halfWidth, toViewer, spin);
        const D3DXVECTOR3 d = turned(down * halfHeight, toViewer, spin);
        // The middle of each quarter of the picture, u and v from -1 to 1 across it.
        for (int q = 0; q < 4; ++q) {
            const float u = q % 2 ? 0.5f : -0.5f, v = q / 2 ? 0.5f : -0.5f;
            EXPECT_TRUE(
                near(seenAt(screen, view, centre + r * u + d * v), toPixel(colourOf(quarterColours[q])), 3))
                << "quarter " << q;
        }
        // Just outside each edge, the background.
        for (const D3DXVECTOR3& edge : { r * 1.15f, -r * 1.15f, d * 1.2f, -d * 1.2f }) {
            EXPECT_TRUE(near(seenAt(screen, view, centre + edge), toPixel(colourOf(background)), 0))
                << "beside the billboard";
        }
    }
}
