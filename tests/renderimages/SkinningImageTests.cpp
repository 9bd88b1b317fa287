// Skinned meshes drawn through the scene renderer: a chain of segments, each following
// its own bone, bends at every joint as the bones turn (the picture shows the
// segments where the turned bones put them and nothing where the straight chain would
// be), and vertices with several weights land where the weighted bone matrices put them.
#include "FixedFunction.h"
#include "Shapes.h"

#include "render/SceneRenderer.h"

#include <gtest/gtest.h>

#include <numbers>

namespace {
using namespace sceneimage;

constexpr int width = 200, height = 150;
constexpr float segmentLength = 1.5f, halfThickness = 0.3f;
const D3DCOLOR background = 0xFF102030, paint = 0xFFE68C28;

// The weights of one vertex for bone `bone` alone among `bones` bones: the file holds
// the first bones' weights, the last bone gets what remains of 1.
D3DXVECTOR3 weightsFor(int bone)
{
    D3DXVECTOR3 w(0, 0, 0);
    if (bone < 3)
        (&w.x)[bone] = 1.0f;
    return w;
}

// Segments of the chain along y, segment k from k to k + 1 lengths up, following bone k.
scenefile::GeometryFile chain(int segments)
{
    scenefile::GeometryFile g;
    for (int k = 0; k < segments; ++k) {
        const D3DXVECTOR3 centre(0, (float(k) + 0.5f) * segmentLength, 0);
        const float halfSize[6][2]
            = { { halfThickness, segmentLength / 2 }, { halfThickness, segmentLength / 2 },
                  { halfThickness, halfThickness }, { halfThickness, halfThickness },
                  { halfThickness, segmentLength / 2 }, { halfThickness, segmentLength / 2 } };
        for (int f = 0; f < 6; ++f) {
            const Face& face = boxFaces[f];
            const D3DXVECTOR3 offset(face.normal.x * halfThickness, face.normal.y * segmentLength / 2,
                face.normal.z * halfThickness);
            addRectangle(g, centre + offset, face, halfSize[f][0], halfSize[f][1]);
        }
        g.weights.resize(g.positions.size(), weightsFor(k));
    }
    return g;
}

scenefile::ObjectRecord skinnedMesh(
    const std::string& geometry, const std::vector<scenefile::BoneRecord>& bones)
{
    scenefile::ObjectRecord mesh;
    mesh.kind = std::uint8_t(ObjectKind::SkinnedMesh);
    mesh.geometry = geometry;
    mesh.material = 0;
    mesh.bones = bones;
    return mesh;
}

// A scene with a white-textured, flat-painted material (no lights: the emissive
// colour alone), a camera looking at `at` from 10 units in front, and the objects.
void addFlatScene(SceneWorld& world, const std::string& name, const D3DXVECTOR3& at,
    std::vector<scenefile::ObjectRecord> objects)
{
    SceneListEntry entry;
    entry.name = name;
    entry.backgroundColour = background;
    entry.ambientColour = 0xFF000000;
    scenefile::SceneFile file;
    addMaterial(file, entry, MaterialSetup { "Paint", "white.png", 0xFF000000, 0xFF000000, paint });
    const auto first = std::uint16_t(objects.size());
    objects.push_back(dummyAt(at));
    objects.push_back(cameraAt(at + D3DXVECTOR3(0, 0, -10), first, 0.9f, 50.0f));
    file.objects = std::move(objects);
    world.addScene(entry, file);
}

// Draws a scene alone and reads the picture back.
void drawAlone(SceneWorld& world, HeadlessDisplay& screen, const std::string& name)
{
    world.beginFrame();
    drawScene(world.scene(name), 0, 0, 0, *world.render);
    world.endFrame();
}

View viewOf(const D3DXVECTOR3& at)
{
    return View(at + D3DXVECTOR3(0, 0, -10), at, 0.9f, float(width) / float(height), width, height);
}

} // namespace

TEST(SkinningImage, ChainBendsAtEveryJointAsItsBonesTurn)
{
    HeadlessDisplay screen(width, height);
    REQUIRE_DEVICE(screen);
    SceneWorld world(screen, "letterbox off\n");
    world.addPicture("white.png", 8, flat({ 255, 255, 255, 255 }));
    const float turn
        = std::numbers::pi_v<float> / 3.0f; // each joint turns the rest of the chain by 60 degrees
    const D3DXVECTOR3 at(-1.2f, 2.4f, 0.0f);
    for (int bones = 2; bones <= 4; ++bones) {
        const std::string geometry = "chain" + std::to_string(bones) + ".geo";
        world.addGeometry(geometry, chain(bones));
        // Joint k sits at the top of segment k - 1 and turns about z; bone k's offset
        // carries the mesh's segment k down to its joint.
        std::vector<scenefile::ObjectRecord> objects;
        std::vector<scenefile::BoneRecord> boneRecords;
        for (int k = 0; k < bones; ++k) {
            scenefile::ObjectRecord joint = dummyAt(
                D3DXVECTOR3(0, k ? segmentLength : 0.0f, 0), k ? std::uint16_t(k - 1) : noObjectIndex);
            if (k) {
                joint.base.axis = D3DXVECTOR3(0, 0, 1);
                joint.base.angle = turn;
            }
            objects.push_back(joint);
            scenefile::BoneRecord bone { std::uint16_t(k) };
            bone.offset.position = D3DXVECTOR3(0, -float(k) * segmentLength, 0);
            boneRecords.push_back(bone);
        }
        objects.push_back(skinnedMesh(geometry, boneRecords));
        addFlatScene(world, "chain" + std::to_string(bones) + ".scn", at, objects);
    }
    world.load();

    const View view = viewOf(at);
    const Pixel painted = toPixel(colourOf(paint)), empty = toPixel(colourOf(background));
    for (int bones = 2; bones <= 4; ++bones) {
        SCOPED_TRACE(std::to_string(bones) + " bones");
        drawAlone(world, screen, "chain" + std::to_string(bones) + ".scn");
        // Walk the chain as the joints turn it: each segment from its joint along the
        // direction the joints so far have turned the y axis to.
        D3DXVECTOR3 joint(0, 0, 0);
        for (int k = 0; k < bones; ++k) {
            const D3DXVECTOR3 along = turned(D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(0, 0, 1), turn * float(k));
            EXPECT_TRUE(near(seenAt(screen, view, joint + along * (segmentLength * 0.5f)), painted, 2))
                << "segment " << k << " where its bone puts it";
            joint += along * segmentLength;
            if (k > 0) {
                EXPECT_TRUE(near(
                    seenAt(screen, view, D3DXVECTOR3(0, (float(k) + 0.5f) * segmentLength, 0)), empty, 2))
                    << "segment " << k << " where the straight chain would hold it";
            }
        }
    }
}

TEST(SkinningImage, WeightedVerticesLandWhereTheWeightedBoneMatricesPutThem)
{
    HeadlessDisplay screen(width, height);
    REQUIRE_DEVICE(screen);
    SceneWorld world(screen, "letterbox off\n");
    world.addPicture("white.png", 8, flat({ 255, 255, 255, 255 }));
    // Bones that only move: a vertex moves by the weighted sum of their translations.
    const D3DXVECTOR3 moves[4] = { { -3.0f, 0, 0 }, { 3.0f, 0, 0 }, { 0, 2.5f, 0 }, { 0, -2.5f, 0 } };
    const struct {
        int bones;
        D3DXVECTOR3 weights; // the first bones' weights; the last bone's is what remains
    } cases[] = {
        { 2, { 0.25f, 0, 0 } },
        { 2, { 1.0f, 0, 0 } },
        { 3, { 0.5f, 0.2f, 0 } },
        { 4, { 0.2f, 0.3f, 0.1f } },
        { 4, { 0.0f, 0.0f, 0.0f } },
    };
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        scenefile::GeometryFile g;
        addRectangle(g, D3DXVECTOR3(0, 0, 0), boxFaces[5], 0.4f, 0.4f);
        g.weights.assign(4, cases[c].weights);
        const std::string name = "weights" + std::to_string(c);
        world.addGeometry(name + ".geo", g);
        std::vector<scenefile::ObjectRecord> objects;
        std::vector<scenefile::BoneRecord> bones;
        for (int k = 0; k < cases[c].bones; ++k) {
            objects.push_back(dummyAt(moves[k]));
            bones.emplace_back(std::uint16_t(k));
        }
        objects.push_back(skinnedMesh(name + ".geo", bones));
        addFlatScene(world, name + ".scn", D3DXVECTOR3(0, 0, 0), objects);
    }
    world.load();

    const View view = viewOf(D3DXVECTOR3(0, 0, 0));
    const Pixel painted = toPixel(colourOf(paint)), empty = toPixel(colourOf(background));
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        SCOPED_TRACE("case " + std::to_string(c));
        drawAlone(world, screen, "weights" + std::to_string(c) + ".scn");
        const int n = cases[c].bones;
        float w[4] = { cases[c].weights.x, cases[c].weights.y, cases[c].weights.z, 0.0f };
        float rest = 1.0f;
        for (int k = 0; k < n - 1; ++k)
            rest -= w[k];
        w[n - 1] = rest;
        D3DXVECTOR3 expected(0, 0, 0);
        for (int k = 0; k < n; ++k)
            expected += moves[k] * w[k];
        EXPECT_TRUE(near(seenAt(screen, view, expected), painted, 2)) << "at the weighted place";
        for (int k = 0; k < n; ++k) {
            const D3DXVECTOR3 away = moves[k] - expected;
            if (dot(away, away) > 1.0f) {
                EXPECT_TRUE(near(seenAt(screen, view, moves[k]), empty, 2))
                    << "not at bone " << k << "'s place";
            }
        }
    }
}
