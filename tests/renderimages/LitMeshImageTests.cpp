// A textured cube at a known pose, lit by a directional and a point light, drawn
// through the scene renderer: chosen pixels of each face it turns toward the camera
// carry the texel times the lit colour that the lighting formula gives at the point
// the pixel sees, from the material, the scene's ambient colour and both lights. The
// pose is a fixed turn about an axis, or Euler keys of a parent at a time.
#include "FixedFunction.h"
#include "Shapes.h"

#include "render/SceneRenderer.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

namespace {
using namespace sceneimage;

constexpr int width = 160, height = 120;

// Texels sampled this far (in texels) from a quarter's edge give its flat colour.
bool clearOfEdges(float u, float v)
{
    const float margin = 3.0f / quartersSize;
    auto clear = [&](float t) { return std::fabs(t - 0.5f) > margin && t > margin && t < 1.0f - margin; };
    return clear(u) && clear(v);
}

// Where a pose puts the cube's points and turns its normals.
struct Pose {
    std::function<D3DXVECTOR3(const D3DXVECTOR3&)> place;
    std::function<D3DXVECTOR3(const D3DXVECTOR3&)> turn;
};

const D3DXVECTOR3 eye(0.0f, 1.0f, -5.5f);
const D3DXVECTOR3 sunPosition(-6.0f, 8.0f, -4.0f), lampPosition(3.0f, 2.5f, -4.0f);
const D3DXVECTOR3 sunColour(0.45f, 0.4f, 0.35f), lampColour(0.5f, 0.55f, 0.65f);
const D3DCOLOR sceneAmbient = 0xFF303840, background = 0xFF000000;
const MaterialSetup painted { "Painted", "quarters.png", 0xFF8090A0, 0xFFE0D0C0, 0xFF101820 };

// A scene with the camera, the two lights and the cube's objects, which the caller
// fills in (the dummy the camera looks at is object 0).
void addLitScene(
    SceneWorld& world, const std::string& name, const std::vector<scenefile::ObjectRecord>& cubeObjects)
{
    SceneListEntry entry;
    entry.name = name;
    entry.ambientColour = sceneAmbient;
    entry.backgroundColour = background;
    scenefile::SceneFile file;
    addMaterial(file, entry, painted);
    file.objects = { dummyAt({ 0, 0, 0 }), cameraAt(eye, 0, 0.9f, 40.0f),
        lightAt(ObjectKind::DirectionalLight, sunPosition, sunColour, 0),
        lightAt(ObjectKind::PointLight, lampPosition, lampColour) };
    file.objects.insert(file.objects.end(), cubeObjects.begin(), cubeObjects.end());
    world.addScene(entry, file);
}

// Checks, on every face turned toward the camera, the pixel nearest the middle of each
// quarter of the picture against the texel times the lit colour interpolated from the
// face's corners at the point that pixel sees. Returns the number of faces checked.
int checkLitCube(HeadlessDisplay& screen, const Pose& pose)
{
    const View view(eye, { 0, 0, 0 }, 0.9f, float(width) / float(height), width, height);
    const std::vector<SceneLight> lights = {
        { SceneLight::directional, sunPosition, D3DXVECTOR3(0, 0, 0) - sunPosition,
            { sunColour.x, sunColour.y, sunColour.z } },
        { SceneLight::point, lampPosition, {}, { lampColour.x, lampColour.y, lampColour.z } },
    };
    const MaterialColours material { colourOf(painted.ambient), colourOf(painted.diffuse),
        colourOf(painted.emissive) };
    const scenefile::GeometryFile g = cube();
    int facesSeen = 0;
    for (std::size_t face = 0; face < 6; ++face) {
        D3DXVECTOR3 corner[4];
        Colour lit[4];
        const D3DXVECTOR3 normal = unit(pose.turn(g.normals[face * 4]));
        for (std::size_t k = 0; k < 4; ++k) {
            corner[k] = pose.place(g.positions[face * 4 + k]);
            lit[k] = litVertex(material, colourOf(sceneAmbient), lights, corner[k], normal);
        }
        const D3DXVECTOR3 centre = (corner[0] + corner[3]) * 0.5f;
        if (dot(normal, unit(eye - centre)) < 0.3f)
            continue; // turned away, or seen too obliquely for a fair sample
        ++facesSeen;
        for (const D3DXVECTOR2 uv : { D3DXVECTOR2(0.25f, 0.25f), D3DXVECTOR2(0.75f, 0.25f),
                 D3DXVECTOR2(0.25f, 0.75f), D3DXVECTOR2(0.75f, 0.75f) }) {
            // Corners: bottom-left, bottom-right, top-left, top-right; v runs down.
            const D3DXVECTOR3 target
                = corner[2] + (corner[3] - corner[2]) * uv.x + (corner[0] - corner[2]) * uv.y;
            const D3DXVECTOR2 onScreen = view.project(target);
            const int x = int(std::lround(onScreen.x)), y = int(std::lround(onScreen.y));
            const D3DXVECTOR3 ray = view.ray(x, y);
            int hits = 0;
            for (const auto& t : { std::array { 0, 2, 1 }, std::array { 1, 2, 3 } }) {
                const auto hit = intersect(eye, ray, corner[t[0]], corner[t[1]], corner[t[2]]);
                if (!hit)
                    continue;
                ++hits;
                Colour light;
                float u = 0.0f, v = 0.0f;
                for (std::size_t k = 0; k < 3; ++k) {
                    const std::size_t vertex = face * 4 + std::size_t(t[k]);
                    light = light + lit[t[k]] * hit->weights[k];
                    u += g.uvs[vertex * 2] * hit->weights[k];
                    v += g.uvs[vertex * 2 + 1] * hit->weights[k];
                }
                EXPECT_TRUE(clearOfEdges(u, v)) << "face " << face << " pixel " << x << ", " << y;
                const Pixel expected = toPixel(colourOf(quarterAt(u, v)) * light);
                EXPECT_TRUE(near(screen.at(x, y), expected, 3))
                    << "face " << face << " at pixel " << x << ", " << y << " (u " << u << ", v " << v << ")";
            }
            EXPECT_EQ(hits, 1) << "face " << face << " pixel " << x << ", " << y;
        }
    }
    for (const auto& [x, y] : { std::pair { 2, 2 }, std::pair { width - 3, 2 }, std::pair { 2, height - 3 } })
        EXPECT_TRUE(near(screen.at(x, y), toPixel(colourOf(background)), 0)) << x << ", " << y;
    return facesSeen;
}

} // namespace

TEST(LitMeshImage, TexturedCubeMatchesTheLightingFormulaAtChosenPixels)
{
    HeadlessDisplay screen(width, height);
    REQUIRE_DEVICE(screen);
    SceneWorld world(screen, "letterbox off\n");
    addQuartersPicture(world, "quarters.png");
    world.addGeometry("cube.geo", cube());

    // Turned about a fixed axis (the file's axis is used as stored, in a quaternion
    // with the angle: a unit axis), then moved.
    const D3DXVECTOR3 position(0.2f, -0.1f, 0.3f), axis = unit({ -0.6f, 1.0f, 0.2f });
    const float angle = 0.75f;
    scenefile::ObjectRecord fixed = meshAt("cube.geo", 0, position);
    fixed.base.axis = axis;
    fixed.base.angle = angle;
    addLitScene(world, "fixed.scn", { fixed });
    const Pose fixedPose { [&](const D3DXVECTOR3& p) { return turned(p, axis, angle) + position; },
        [&](const D3DXVECTOR3& n) { return turned(n, axis, angle); } };

    // Scaled and moved inside a parent whose Euler keys turn it: about x, then z, then
    // y, halfway between two straight keys at the time drawn.
    const D3DXVECTOR3 angles(0.35f, 0.8f, -0.25f), offset(0.4f, 0.0f, 0.0f);
    const float scale = 0.8f;
    scenefile::ObjectRecord parent = dummyAt(position);
    const D3DXVECTOR3 last = angles * 2.0f;
    parent.tm.rotation.keys = { scenefile::Key3 { 0, 0, { 0, 0, 0 }, last / 3.0f, last * (2.0f / 3.0f) },
        scenefile::Key3 { 2000, 0, last, last, last } };
    scenefile::ObjectRecord child = meshAt("cube.geo", 0, offset);
    child.base.scale = D3DXVECTOR3(scale, scale, scale);
    child.parent = 4; // the parent's index after the camera, its target and the lights
    addLitScene(world, "keyed.scn", { parent, child });
    auto euler = [angles](const D3DXVECTOR3& v) {
        return turned(turned(turned(v, { 1, 0, 0 }, angles.x), { 0, 0, 1 }, angles.z), { 0, 1, 0 }, angles.y);
    };
    const Pose keyedPose { [=](const D3DXVECTOR3& p) { return euler(p * scale + offset) + position; },
        euler };
    world.load();

    const struct {
        const char* scene;
        const Pose& pose;
    } cases[] = { { "fixed.scn", fixedPose }, { "keyed.scn", keyedPose } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene);
        world.beginFrame();
        drawScene(world.scene(c.scene), 0, 0, 1000, *world.render);
        world.endFrame();
        EXPECT_GE(checkLitCube(screen, c.pose), 2) << "the pose should turn at least two faces to the camera";
    }
}
