// Cameras and lights imported from each format look where the exporter's did. Every
// fixture is small and hand-written; the expected positions and directions are worked
// out below from the file's transforms: the model's right-handed frame becomes the
// scene's left-handed one by negating z (and, for Collada's Z up, (x, y, z) becomes
// (x, z, -y) first). Each format's cameras and lights look down their own axis:
// glTF and Collada -Z, FBX cameras +X and lights -Y.
#include "ImportTestModel.h"
#include "render/ScenePose.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float degrees = 3.14159265358979f / 180.0f;

struct Aimed {
    const char* what;
    ObjectKind kind;
    D3DXVECTOR3 eye;
    D3DXVECTOR3 forward;
    float angle = 0; // cameras: vertical field of view
    float theta = 0, phi = 0; // spot lights
    D3DXVECTOR3 hue { 1, 1, 1 }; // lights: colour relative to red
};

struct FormatCase {
    const char* file;
    std::vector<Aimed> expected;
};

const float s45 = std::sqrt(0.5f);

const FormatCase formatCases[] = {
    { "camera_light.gltf",
        {
            // Under Rig (0, 0, -3), at (4, 2, 0), turned 90 degrees about y: -Z becomes -X.
            { "glTF camera", ObjectKind::Camera, { 4, 2, 3 }, { -1, 0, 0 }, 0.6f },
            // At (0, 1, 10), looking down -Z; turned about its line of sight (see below).
            { "glTF rolled camera", ObjectKind::Camera, { 0, 1, -10 }, { 0, 0, 1 }, 0.6f },
            // Turned -45 degrees about x: -Z becomes (0, -s, -s), mirrored (0, -s, s).
            { "glTF sun", ObjectKind::DirectionalLight, { 0, 10, 0 }, { 0, -s45, s45 }, 0, 0, 0,
                { 1, 0.5f, 0.25f } },
            // Turned -90 degrees about x: straight down; cone angles from the axis, doubled.
            { "glTF spot", ObjectKind::SpotLight, { 0, 5, 0 }, { 0, -1, 0 }, 0, 0.6f, 1.2f },
        } },
    { "camera_light.dae",
        {
            // Z up: at (0, -10, 0), turned 90 degrees about x, -Z becomes +Y (toward the
            // origin); in the scene at (0, 0, -10) looking along +Z. Only xfov (whole,
            // horizontal) and the aspect are given.
            { "Collada camera with xfov", ObjectKind::Camera, { 0, 0, -10 }, { 0, 0, 1 },
                2.0f * std::atan(std::tan(49.1343f / 2 * degrees) / 1.777778f) },
            // At (7, 0, 3), unturned: looks down -Z, which is down.
            { "Collada camera with yfov", ObjectKind::Camera, { 7, 3, 0 }, { 0, -1, 0 }, 37.85f * degrees },
            { "Collada sun", ObjectKind::DirectionalLight, { 0, 10, 0 }, { 0, -1, 0 }, 0, 0, 0,
                { 1, 0.5f, 0.25f } },
            // Turned 90 degrees about y: -Z becomes -X. The falloff angle is the whole cone.
            { "Collada spot", ObjectKind::SpotLight, { 0, 5, 0 }, { -1, 0, 0 }, 0, 45 * degrees,
                45 * degrees },
        } },
    { "camera_light.fbx",
        {
            // At (4, 2, 0), turned 90 degrees about y: +X becomes -Z, mirrored +Z. FieldOfView
            // is the whole horizontal angle, 60 degrees at an aspect of 1.5.
            { "FBX camera", ObjectKind::Camera, { 4, 2, 0 }, { 0, 0, 1 },
                2.0f * std::atan(std::tan(30 * degrees) / 1.5f) },
            // Turned -45 degrees about x: -Y becomes (0, -s, s), mirrored (0, -s, -s).
            { "FBX sun", ObjectKind::DirectionalLight, { 0, 10, 0 }, { 0, -s45, -s45 }, 0, 0, 0,
                { 1, 0.5f, 0.25f } },
            // Turned -90 degrees about x: -Y becomes +Z, mirrored -Z; whole cone angles.
            { "FBX spot", ObjectKind::SpotLight, { 0, 5, 0 }, { 0, 0, -1 }, 0, 30 * degrees, 50 * degrees },
        } },
    { "camera_light_zup.fbx",
        {
            // The same file with Z up and -Y to the front: (x, y, z) becomes (x, z, -y),
            // mirrored (x, z, y). The camera's +X turned 90 degrees about y is -Z: down.
            { "Z-up FBX camera", ObjectKind::Camera, { 4, 0, 2 }, { 0, -1, 0 },
                2.0f * std::atan(std::tan(30 * degrees) / 1.5f) },
            // -Y turned -45 degrees about x: (0, -s, s), so (0, s, -s) here.
            { "Z-up FBX sun", ObjectKind::DirectionalLight, { 0, 0, 10 }, { 0, s45, -s45 }, 0, 0, 0,
                { 1, 0.5f, 0.25f } },
            // -Y turned -90 degrees about x: +Z, which is up.
            { "Z-up FBX spot", ObjectKind::SpotLight, { 0, 0, 5 }, { 0, 1, 0 }, 0, 30 * degrees,
                50 * degrees },
        } },
};

// The loaded camera or light at the expected place.
SceneObject* objectAt(Scene& scene, const Aimed& expected)
{
    auto near = [&](SceneObject* o) {
        const D3DXVECTOR3 d = worldPosition(*o) - expected.eye;
        return ObjectKind(o->kind()) == expected.kind && D3DXVec3Length(&d) < 1e-3f;
    };
    for (Camera* camera : scene.cameras)
        if (near(camera))
            return camera;
    for (Light* light : scene.lights)
        if (near(light))
            return light;
    return nullptr;
}

// Every point lies in front of the camera's near plane and inside its vertical angle,
// and so inside any frame at least as wide as it is high. The camera's frame is the
// one the player aims it with, from the world's up axis.
void expectInView(Camera& camera, const std::vector<D3DXVECTOR3>& points, const char* when)
{
    const D3DXVECTOR3 eye = worldPosition(camera);
    const D3DXVECTOR3 forward = aimDirection(camera, *camera.target);
    D3DXVECTOR3 right, up;
    const D3DXVECTOR3 worldUp(0, 1, 0);
    D3DXVec3Cross(&right, &worldUp, &forward);
    right = normalised(right);
    D3DXVec3Cross(&up, &forward, &right);
    const float halfAngle = std::tan(camera.fovController.evaluate(0) / 2);
    for (const D3DXVECTOR3& p : points) {
        const D3DXVECTOR3 v = p - eye;
        const float depth = D3DXVec3Dot(&v, &forward);
        EXPECT_GE(depth, 1.0f) << when;
        EXPECT_LE(std::fabs(D3DXVec3Dot(&v, &up)) / depth, halfAngle) << when;
        EXPECT_LE(std::fabs(D3DXVec3Dot(&v, &right)) / depth, halfAngle) << when;
    }
}

} // namespace

TEST(ImportConventions, CamerasAndLightsLookWhereTheExporterAimedThem)
{
    for (const FormatCase& format : formatCases) {
        SCOPED_TRACE(format.file);
        ImportedModel model(fixtureModel(format.file));
        ASSERT_TRUE(model.imported) << model.error;
        model.pose(0);
        std::size_t cameras = 0, lights = 0;
        for (const Aimed& expected : format.expected) {
            SCOPED_TRACE(expected.what);
            (expected.kind == ObjectKind::Camera ? cameras : lights)++;
            SceneObject* object = objectAt(model.scene, expected);
            ASSERT_NE(object, nullptr) << "nothing of that kind at the expected position";
            SceneObject* target = expected.kind == ObjectKind::Camera
                ? static_cast<Camera*>(object)->target
                : static_cast<AimedLight*>(object)->target;
            ASSERT_NE(target, nullptr);
            const D3DXVECTOR3 forward = aimDirection(*object, *target);
            EXPECT_NEAR(forward.x, expected.forward.x, 1e-4f);
            EXPECT_NEAR(forward.y, expected.forward.y, 1e-4f);
            EXPECT_NEAR(forward.z, expected.forward.z, 1e-4f);
            if (expected.kind == ObjectKind::Camera) {
                EXPECT_NEAR(static_cast<Camera*>(object)->fovController.evaluate(0), expected.angle, 1e-4f);
            }
            if (expected.kind != ObjectKind::Camera) {
                // No colour brighter than white: the glTF sun of intensity 4 keeps its hue.
                const D3DXVECTOR3 colour = static_cast<AimedLight*>(object)->colour.evaluate(0);
                EXPECT_NEAR(std::max({ colour.x, colour.y, colour.z }), 1.0f, 1e-5f);
                EXPECT_NEAR(colour.y, colour.x * expected.hue.y, 1e-5f);
                EXPECT_NEAR(colour.z, colour.x * expected.hue.z, 1e-5f);
            }
            if (expected.kind == ObjectKind::SpotLight) {
                const D3DLIGHT8& light = static_cast<AimedLight*>(object)->light;
                EXPECT_NEAR(light.Theta, expected.theta, 1e-4f);
                EXPECT_NEAR(light.Phi, expected.phi, 1e-4f);
            }
        }
        // Nothing more: a model's own lights keep the key light away.
        EXPECT_EQ(model.scene.cameras.size(), cameras);
        EXPECT_EQ(model.scene.lights.size(), lights);
    }
}

// A model without a camera or a light (OBJ holds neither) gets a camera that frames it
// from the front and a key light, each said aloud; the light can be declined.
TEST(ImportConventions, AModelWithoutCameraOrLightIsFramedAndLit)
{
    ImportedModel model(fixtureModel("crate/crate.obj"));
    ASSERT_TRUE(model.imported) << model.error;
    model.pose(0);
    ASSERT_EQ(model.scene.cameras.size(), 1u);
    Camera& camera = *model.scene.cameras[0];
    ASSERT_NE(camera.target, nullptr);
    const D3DXVECTOR3 eye = worldPosition(camera);
    const D3DXVECTOR3 forward = aimDirection(camera, *camera.target);
    EXPECT_GT(forward.z, 0.9f) << "from the front: the model's -Z side";
    EXPECT_LT(forward.y, 0.0f) << "a little above";
    // The crate spans x and z from -1 to 1 and y from 0 to 2.
    std::vector<D3DXVECTOR3> corners;
    for (int corner = 0; corner < 8; ++corner)
        corners.push_back(
            D3DXVECTOR3(corner & 1 ? 1.0f : -1.0f, corner & 2 ? 2.0f : 0.0f, corner & 4 ? 1.0f : -1.0f));
    expectInView(camera, corners, "crate");
    EXPECT_GT(camera.far, D3DXVec3Length(&eye) + 4.0f);

    ASSERT_EQ(model.scene.lights.size(), 1u);
    const auto& light = static_cast<const AimedLight&>(*model.scene.lights[0]);
    EXPECT_EQ(light.light.Type, D3DLIGHT_DIRECTIONAL);
    ASSERT_NE(light.target, nullptr);
    const D3DXVECTOR3 toward = aimDirection(light, *light.target);
    // The side facing the camera (normal -Z) and the top (normal +Y) are lit.
    EXPECT_GT(toward.z, 0.3f);
    EXPECT_LT(toward.y, -0.3f);
    EXPECT_EQ(model.warnings("no camera"), 1u) << model.allWarnings();
    EXPECT_EQ(model.warnings("no light"), 1u) << model.allWarnings();

    ImportOptions dark;
    dark.defaultLight = false;
    ImportedModel unlit(fixtureModel("crate/crate.obj"), dark);
    ASSERT_TRUE(unlit.imported) << unlit.error;
    EXPECT_TRUE(unlit.scene.lights.empty());
    EXPECT_EQ(unlit.warnings("no light"), 0u);
}

// The default camera frames the model through its whole animation: the box that rises
// out of the other stays in view at every time.
TEST(ImportConventions, TheDefaultCameraFramesTheWholeAnimation)
{
    ImportedModel model(fixtureModel("khronos/BoxAnimated.glb"));
    ASSERT_TRUE(model.imported) << model.error;
    ASSERT_EQ(model.scene.cameras.size(), 1u);
    Camera& camera = *model.scene.cameras[0];
    for (std::int32_t time = 0; time <= 3800; time += 100) {
        model.pose(time);
        std::vector<D3DXVECTOR3> points;
        for (VisualObject* visual : model.scene.opaqueObjects) {
            const auto& mesh = static_cast<Mesh&>(*visual);
            for (const D3DXVECTOR3& p : model.project.geometries.at(mesh.geometryName).positions) {
                D3DXVECTOR3 world;
                D3DXVec3TransformCoord(&world, &p, &mesh.world);
                points.push_back(world);
            }
        }
        ASSERT_FALSE(points.empty());
        expectInView(camera, points, std::to_string(time).c_str());
    }
}

// The second glTF camera is turned 30 degrees about its line of sight (about z): its up
// is (-sin 30, cos 30, 0), which mirroring z leaves as it is. The player's view of it,
// aimed with the roll the importer wrote, has that up; the first camera is not rolled.
TEST(ImportConventions, ARolledCameraKeepsItsRoll)
{
    ImportedModel model(fixtureModel("camera_light.gltf"));
    ASSERT_TRUE(model.imported) << model.error;
    model.pose(0);
    ASSERT_EQ(model.scene.cameras.size(), 2u);
    for (Camera* camera : model.scene.cameras) {
        const bool rolled = worldPosition(*camera).z < -5;
        SCOPED_TRACE(rolled ? "rolled" : "level");
        D3DXMATRIX view, projection;
        aim(camera->world, *camera->target, camera->roll, camera->fov, 1.5f, camera->far, view, projection);
        const D3DXVECTOR3 up(view._12, view._22, view._32);
        const D3DXVECTOR3 expected = rolled ? D3DXVECTOR3(-0.5f, std::sqrt(0.75f), 0) : D3DXVECTOR3(0, 1, 0);
        EXPECT_NEAR(up.x, expected.x, 1e-4f);
        EXPECT_NEAR(up.y, expected.y, 1e-4f);
        EXPECT_NEAR(up.z, expected.z, 1e-4f);
    }
}
