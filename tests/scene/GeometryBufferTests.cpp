// loadGeometries on the recording device: geometries packed into managed buffers
// under the device limits, their contents, failures, progress, and prepare.
#include "SceneFixtures.h"

#include "gfx/ComPtr.h"
#include "gfx/DeviceAccess.h"
#include "gfx/recording/RecordingDevice.h"
#include "gfx/recording/RecordingDirect3D.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace scenefile;
using namespace recording;

namespace {

// Builds vertices in a column at (x, v, 0), so x tells geometries apart once they share a buffer.
// Indices wrap round at the vertex count: with 20 vertices, triangle 19 uses 19, 0 and 1. That
// keeps them in range when there are more triangles than vertices, but vertices must not be 0 if
// triangles are wanted.
GeometryFile gridGeometry(int vertices, int triangles, bool weighted, float x = 1.0f)
{
    GeometryFile g;
    for (int v = 0; v < vertices; ++v) {
        g.positions.push_back(D3DXVECTOR3(x, float(v), 0));
        g.normals.push_back(D3DXVECTOR3(0, 0, -1));
        g.uvs.insert(g.uvs.end(), { float(v), 0.5f });
        if (weighted)
            g.weights.push_back(D3DXVECTOR3(0.25f, 0.5f, 0.25f));
    }
    for (int t = 0; t < triangles; ++t)
        g.indices.insert(g.indices.end(),
            { std::uint16_t(t % vertices), std::uint16_t((t + 1) % vertices),
                std::uint16_t((t + 2) % vertices) });
    return g;
}

SceneFile sceneWithMeshes(const std::vector<std::pair<std::string, bool>>& meshes)
{
    SceneFile file = minimalScene();
    for (const auto& [geometry, skinned] : meshes) {
        auto mesh = objectOfKind(skinned ? ObjectKind::SkinnedMesh : ObjectKind::Mesh);
        mesh.geometry = geometry;
        file.objects.push_back(mesh);
    }
    return file;
}

// Each test fills data->files, adjusts limits if needed and calls loadAll, then looks at the
// SceneLibrary singleton and at the device's call log. The library outlives a single load, so a
// test that loads twice destroys it in between.
class GeometryBuffers : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(scope.device.get(), nullptr); }
    // The data goes while scope, and with it the device, is still alive.
    void TearDown() override { data.reset(); }

    // Returns the text of a failed load, or an empty string. Both thrown text types are caught,
    // because fixed messages come as const char* and those that name a file as std::string.
    // Progress values are appended and not cleared between calls.
    std::string loadAll()
    {
        data->publish();
        SceneLoadContext context = data->context(scope.device.get());
        context.limits = limits;
        context.progress = [this](int percent) { progress.push_back(percent); };
        try {
            SceneLibrary::instance().loadAll(context);
        } catch (const char* text) {
            return text;
        } catch (const std::string& text) {
            return text;
        }
        return "";
    }

    // The casts hold because the buffers come from the recording device, which keeps their
    // contents readable.
    static const std::vector<std::uint8_t>& bytesOf(IDirect3DVertexBuffer8* buffer)
    {
        return static_cast<RecordingVertexBuffer*>(buffer)->bytes();
    }
    static const std::vector<std::uint8_t>& bytesOf(IDirect3DIndexBuffer8* buffer)
    {
        return static_cast<RecordingIndexBuffer*>(buffer)->bytes();
    }

    RecordingDeviceScope scope;
    SceneDeviceLimits limits;
    // Refers to a member of scope, so scope must be declared before it.
    ComPtr<RecordingDirect3D>& direct3d = scope.direct3d;
    // Held by pointer so that a test can swap in a new set of files for another load.
    std::unique_ptr<TestDataFiles> data = std::make_unique<TestDataFiles>();
    std::vector<int> progress;
};

} // namespace

TEST_F(GeometryBuffers, TwoFormatsOnALargeDevice)
{
    // Expected in the usage of the weighted buffer only; see the second create call below.
    limits.usageBlended = D3DUSAGE_SOFTWAREPROCESSING;
    data->files["a.geo"] = writeGeometryFile(gridGeometry(100, 40, false, 1.0f));
    data->files["b.geo"] = writeGeometryFile(gridGeometry(50, 20, false, 2.0f));
    data->files["c.geo"] = writeGeometryFile(gridGeometry(10, 5, true));
    data->files["s.scn"]
        = writeSceneFile(sceneWithMeshes({ { "a.geo", false }, { "b.geo", false }, { "c.geo", true } }));
    data->files["scenes.bin"] = writeSceneList({ listEntry("s.scn") });
    ASSERT_EQ(loadAll(), "");

    SceneLibrary& library = SceneLibrary::instance();
    ASSERT_EQ(library.vertexBuffers.size(), 2u);
    ASSERT_EQ(library.indexBuffers.size(), 2u);
    const Geometry& a = *library.findGeometry("a.geo");
    const Geometry& b = *library.findGeometry("b.geo");
    const Geometry& c = *library.findGeometry("c.geo");
    // The order in the buffer follows size, not the scene: b has 50 vertices and a has 100, so a
    // starts at vertex 50 and at index 20 * 3 = 60. The weighted c has another vertex format and
    // so gets its own pair of buffers.
    EXPECT_EQ(b.baseVertex, 0u); // the smaller geometry comes first
    EXPECT_EQ(a.baseVertex, 50u);
    EXPECT_EQ(b.startIndex, 0u);
    EXPECT_EQ(a.startIndex, 60u);
    EXPECT_EQ(a.vertexBuffer, library.vertexBuffers[0]);
    EXPECT_EQ(b.vertexBuffer, library.vertexBuffers[0]);
    EXPECT_EQ(c.vertexBuffer, library.vertexBuffers[1]);
    EXPECT_EQ(c.indexBuffer, library.indexBuffers[1]);
    EXPECT_EQ(c.fvf, 0x11Au);
    EXPECT_EQ(c.baseVertex, 0u);
    EXPECT_EQ(a.vertexCount, 100u);
    EXPECT_EQ(a.indexCount, 120u);

    // The first argument is the size in bytes. The plain format has 8 floats or 32 bytes a vertex,
    // so 150 vertices take 4800; the three weights make it 44 bytes, so c's 10 vertices take 440.
    const auto creates = direct3d->log().callsNamed("CreateVertexBuffer");
    ASSERT_EQ(creates.size(), 2u);
    EXPECT_EQ(creates[0].arguments[0], "4800");
    EXPECT_EQ(creates[1].arguments[0], "440");
    EXPECT_EQ(bytesOf(library.vertexBuffers[0]).size(), 4800u);
    EXPECT_EQ(creates[0].arguments[1], std::to_string(D3DUSAGE_WRITEONLY));
    EXPECT_EQ(creates[1].arguments[1], std::to_string(D3DUSAGE_WRITEONLY | D3DUSAGE_SOFTWAREPROCESSING));
    EXPECT_EQ(creates[0].arguments[3], "D3DPOOL_MANAGED");
    EXPECT_EQ(direct3d->log().callsNamed("CreateIndexBuffer")[0].arguments[0], "360"); // 2 x (60 + 120) bytes

    // Contents: b's vertices, then a's, interleaved; indices relative to each geometry.
    float first[8], fiftieth[8];
    // The x coordinates identify the owners: 2 for b at the start, 1 for a at byte 50 * 32 = 1600.
    std::memcpy(first, bytesOf(library.vertexBuffers[0]).data(), 32);
    std::memcpy(fiftieth, bytesOf(library.vertexBuffers[0]).data() + 50 * 32, 32);
    EXPECT_EQ(std::vector<float>(first, first + 8), (std::vector<float> { 2, 0, 0, 0, 0, -1, 0, 0.5f }));
    EXPECT_EQ(
        std::vector<float>(fiftieth, fiftieth + 8), (std::vector<float> { 1, 0, 0, 0, 0, -1, 0, 0.5f }));
    std::uint16_t index;
    // Byte 122 holds the second index of a's first triangle (0, 1, 2). It must be 1; had the base
    // vertex been added to the indices, it would be 51.
    std::memcpy(&index, bytesOf(library.indexBuffers[0]).data() + 60 * 2 + 2, 2);
    EXPECT_EQ(index, 1u);

    // prepare: the meshes now point at their geometries.
    Scene* scene = library.find("s.scn");
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(scene->opaqueObjects.size(), 3u);
    EXPECT_EQ(static_cast<Mesh*>(scene->opaqueObjects[0])->geometry, &a);
    EXPECT_EQ(static_cast<SkinnedMesh*>(scene->opaqueObjects[2])->geometry, &c);
    EXPECT_EQ(progress, (std::vector<int> { 40, 40 })); // the scene, then geometry 0 of 3
}

// Two geometries of 30 triangles would need 180 indices, more than one index buffer may hold here,
// so each gets its own, while the vertices are still shared.
TEST_F(GeometryBuffers, ThreeHundredPrimitiveLimit)
{
    limits.maxPrimitiveCount = 300;
    std::vector<std::pair<std::string, bool>> meshes;
    for (int g = 0; g < 5; ++g) {
        const std::string name = "g" + std::to_string(g) + ".geo";
        data->files[name] = writeGeometryFile(gridGeometry(20, 30, false));
        meshes.push_back({ name, false });
    }
    data->files["s.scn"] = writeSceneFile(sceneWithMeshes(meshes));
    data->files["scenes.bin"] = writeSceneList({ listEntry("s.scn") });
    ASSERT_EQ(loadAll(), "");
    SceneLibrary& library = SceneLibrary::instance();
    EXPECT_EQ(library.indexBuffers.size(), 5u); // 90 indices each, at most 100 per buffer
    EXPECT_EQ(library.vertexBuffers.size(), 1u); // 100 vertices share one buffer
    for (int g = 0; g < 5; ++g) {
        const Geometry& geometry = *library.findGeometry("g" + std::to_string(g) + ".geo");
        EXPECT_EQ(geometry.startIndex, 0u);
        // The geometries are of equal size, and such ties keep the order in which the scene names
        // them.
        EXPECT_EQ(geometry.indexBuffer, library.indexBuffers[g]);
    }
    // Geometry 4 of 5 gives 40 + 60 * 4 / 5 = 88. Geometries 1 to 3 report nothing.
    EXPECT_EQ(progress, (std::vector<int> { 40, 40, 88 })); // geometries 0 and 4 of 5
}

TEST_F(GeometryBuffers, SharedGeometryIsReadOnceAndNoMeshesMakeNoBuffers)
{
    data->files["g.geo"] = writeGeometryFile(gridGeometry(3, 1, false));
    data->files["a.scn"] = writeSceneFile(sceneWithMeshes({ { "g.geo", false } }));
    data->files["b.scn"] = writeSceneFile(sceneWithMeshes({ { "g.geo", false }, { "g.geo", false } }));
    data->files["c.scn"] = writeSceneFile(minimalScene());
    data->files["scenes.bin"]
        = writeSceneList({ listEntry("a.scn"), listEntry("b.scn"), listEntry("c.scn") });
    // A second take of a file yields no bytes: reading it twice would fail.
    ASSERT_EQ(loadAll(), "");
    SceneLibrary& library = SceneLibrary::instance();
    EXPECT_EQ(library.geometries.size(), 1u);
    EXPECT_EQ(library.vertexBuffers.size(), 1u);
    // Sharing concerns the geometry alone: the two meshes that use it remain separate objects.
    EXPECT_EQ(library.find("b.scn")->opaqueObjects.size(), 2u);

    // The library still holds the buffers of the first load, which would make the check for no
    // buffers fail.
    SceneLibrary::destroyInstance();
    data = std::make_unique<TestDataFiles>();
    data->files["c.scn"] = writeSceneFile(minimalScene());
    data->files["scenes.bin"] = writeSceneList({ listEntry("c.scn") });
    // The log still lists the first load's calls; cleared, it counts those of the second load
    // alone.
    direct3d->log().clear();
    ASSERT_EQ(loadAll(), "");
    EXPECT_TRUE(SceneLibrary::instance().vertexBuffers.empty());
    EXPECT_EQ(direct3d->log().count("CreateVertexBuffer"), 0u);
}

TEST_F(GeometryBuffers, Failures)
{
    // A case damages the files or makes a device call fail, then states the text expected and how
    // many vertex buffers the library holds afterwards. That is 1 when the index buffer fails,
    // because the vertex buffer was created before it.
    struct Case {
        const char* what;
        std::function<void(TestDataFiles&, CallLog&)> setUp;
        std::string expected;
        std::size_t vertexBuffers;
    };
    const std::vector<Case> cases = {
        { "missing file", [](TestDataFiles& d, CallLog&) { d.files.erase("g.geo"); },
            "Cannot load geometry file \"g.geo\"", 0 },
        { "weights", [](TestDataFiles& d, CallLog&) { d.files["g.geo"][8] = 2; },
            "Unsupported number of weights in geometry file \"g.geo\"", 0 },
        { "vertex buffer",
            [](TestDataFiles&, CallLog& log) { log.failCall("CreateVertexBuffer", E_OUTOFMEMORY); },
            "Error creating vertex buffer", 0 },
        { "index buffer",
            [](TestDataFiles&, CallLog& log) { log.failCall("CreateIndexBuffer", E_OUTOFMEMORY); },
            "Error creating index buffer", 1 },
        { "lock", [](TestDataFiles&, CallLog& log) { log.failCall("VertexBuffer::Lock", E_FAIL); }, "", 1 },
    };
    for (const Case& c : cases) {
        SceneLibrary::destroyInstance();
        data = std::make_unique<TestDataFiles>();
        data->files["g.geo"] = writeGeometryFile(gridGeometry(3, 1, false));
        data->files["s.scn"] = writeSceneFile(sceneWithMeshes({ { "g.geo", false } }));
        data->files["scenes.bin"] = writeSceneList({ listEntry("s.scn") });
        // Must come before setUp, which may register a new failure that this would wipe out. The
        // files must be in place by then too, as some cases erase or patch them.
        direct3d->log().clearFailures();
        c.setUp(*data, direct3d->log());
        EXPECT_EQ(loadAll(), c.expected) << c.what;
        EXPECT_EQ(SceneLibrary::instance().vertexBuffers.size(), c.vertexBuffers) << c.what;
    }
    // The check below looks at what the last case in the table left in the library, so the "lock"
    // case has to stay last and the library must not be destroyed before it.
    direct3d->log().clearFailures();
    // The failed lock left the buffer unfilled, and loading went on to the index buffer.
    EXPECT_EQ(SceneLibrary::instance().indexBuffers.size(), 1u);
    SceneLibrary::destroyInstance();
}
