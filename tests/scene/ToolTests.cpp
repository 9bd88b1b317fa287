// scenetool build and dump: a hand-written scene text made into files the player
// loads, its parse errors by line, and dumps that say where a damaged file breaks.
#include "SceneFixtures.h"

#include "scene/Geometry.h"
#include "scene/Scene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct ToolRun {
    int status;
    std::string output;
};

ToolRun runTool(const std::string& arguments)
{
    // Tests run as parallel processes: each run has its own output file.
    static int runs = 0;
    const fs::path log = fs::path(MOONQUARRY_BINARY_DIR) / "scenetool_test"
        / ("output_" + std::to_string(getpid()) + "_" + std::to_string(++runs) + ".txt");
    fs::create_directories(log.parent_path());
    const std::string command
        = std::string(MOONQUARRY_BINARY_DIR) + "/bin/scenetool " + arguments + " > " + log.string() + " 2>&1";
    const int status = std::system(command.c_str());
    std::string output;
    {
        std::ifstream in(log);
        output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    fs::remove(log);
    return { WIFEXITED(status) ? WEXITSTATUS(status) : -1, output };
}

std::vector<std::uint8_t> readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

fs::path workDir(const std::string& name)
{
    const fs::path dir = fs::path(MOONQUARRY_BINARY_DIR) / "scenetool_test" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

const char* const sceneText = R"(# two scenes sharing a geometry
scene "spin.scn" fog=70 ambient=0xFF202020
material Metal texture=metal.png diffuse=200,100,50
object pivot kind=dummy
  rotation 0 0,0,0
  rotation 1000 0,1.5,0
  rotation 2000 0,3,0 hold
  rotation 3000 0,0,0
object cube kind=mesh parent=pivot geometry=cube.geo material=Metal draw=1 position=2,0,0
object eye kind=camera target=pivot position=0,3,-8 fov=0.9 far=300
  fov 0 0.9
  fov 500 0.5 c=0.8,0.6
object lamp kind=spot target=cube colour=1,1,0.5 theta=0.4 phi=0.8 position=0,5,0
geometry cube.geo box 1 1 1
override material Metal blend=2 texture1=metal.png texture2=env.png shading=3
override projector texture=spot.png shadow=1

scene "second.scn"
object t kind=dummy
object c kind=camera target=t position=0,0,-5
object m kind=mesh geometry=cube.geo material=default
)";

} // namespace

TEST(SceneTool, BuildWritesScenesThePlayerLoads)
{
    const fs::path dir = workDir("build");
    std::ofstream(dir / "scene.txt") << sceneText;
    const ToolRun run = runTool("build " + (dir / "scene.txt").string() + " -o " + (dir / "out").string());
    ASSERT_EQ(run.status, 0) << run.output;

    RecordingDeviceScope device;
    TestDataFiles data;
    for (const char* name : { "scenes.bin", "spin.scn", "second.scn", "cube.geo" })
        data.files[name] = readBytes(dir / "out" / name);
    data.publish();
    ASSERT_NO_THROW(SceneLibrary::instance().loadAll(data.context(device.device.get())));
    Scene* spin = SceneLibrary::instance().find("spin.scn");
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->fogStartPercent, 70u);
    EXPECT_EQ(spin->ambientColour, 0xFF202020u);
    ASSERT_EQ(spin->materials.size(), 1u);
    EXPECT_EQ(spin->materials[0].blendMode, 2);
    EXPECT_EQ(spin->materials[0].textureNames[1], "env.png");
    EXPECT_EQ(spin->materials[0].diffuse, 0xFFFFFFFFu); // an override replaces every parameter
    ASSERT_EQ(spin->blendedObjects.size(), 1u);
    EXPECT_EQ(spin->blendedObjects[0]->renderFlags, 0x80000002u);
    ASSERT_EQ(spin->roots.size(), 3u);
    SceneObject& pivot = *spin->roots[0];
    ASSERT_EQ(pivot.children.size(), 1u);
    // Keys without control values are straight: halfway through a segment is half the way.
    EXPECT_NEAR(pivot.tm.rotation.evaluate(500).y, 0.75f, 1e-5f);
    EXPECT_NEAR(pivot.tm.rotation.evaluate(2500).y, 3.0f, 1e-5f); // hold
    EXPECT_NEAR(pivot.tm.rotation.evaluate(4000).y, 0.0f, 1e-5f);
    ASSERT_EQ(spin->cameras.size(), 1u);
    EXPECT_EQ(spin->cameras[0]->target, &pivot);
    EXPECT_NEAR(spin->cameras[0]->fovController.evaluate(250),
        0.9f * 0.125f + 0.8f * 0.375f + 0.6f * 0.375f + 0.5f * 0.125f, 1e-5f);
    ASSERT_EQ(spin->lights.size(), 1u);
    EXPECT_EQ(spin->lights[0]->light.Type, D3DLIGHT_SPOT);
    EXPECT_FLOAT_EQ(spin->lights[0]->light.Phi, 0.8f);

    Scene* second = SceneLibrary::instance().find("second.scn");
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->materials.size(), 1u);
    EXPECT_EQ(second->materials[0].textureNames[0], "default.dds");
    const Geometry* cube = SceneLibrary::instance().findGeometry("cube.geo");
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->vertexCount, 24u);
    EXPECT_EQ(cube->indexCount, 36u);

    std::ifstream textures(dir / "out" / "textures.txt");
    const std::string list((std::istreambuf_iterator<char>(textures)), std::istreambuf_iterator<char>());
    EXPECT_EQ(list, "texture \"metal.png\"\ntexture \"env.png\"\ntexture \"spot.png\"\n");
}

TEST(SceneTool, BuildErrorsNameTheLine)
{
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        { "material m\n", "line 1: no scene statement before this line" },
        { "scene a.scn\nobject x kind=cube\n", "line 2: unknown kind \"cube\"" },
        { "scene a.scn\nobject c kind=camera target=nobody\n",
            "line 2: no object \"nobody\" in scene \"a.scn\"" },
        { "scene a.scn\nobject x kind=dummy\n  position 10 1,2,3\n  position 5 1,2,3\n",
            "line 4: key times must rise" },
        { "scene a.scn\nobject x kind=dummy position=1,2\n",
            "line 2: \"1,2\" needs 3 comma-separated numbers" },
        { "scene ../a.scn\nobject t kind=dummy\n", "scene file name \"../a.scn\" must be a plain file name" },
        { "scene a.scn\noverride particles life=1e20,2000\n",
            "line 2: \"1e20\" is not an integer from -2147483648 to 2147483647" },
        { "scene a.scn\noverride particles life=100,-2147483649\n",
            "line 2: \"-2147483649\" is not an integer from -2147483648 to 2147483647" },
    };
    const fs::path dir = workDir("errors");
    for (const auto& c : cases) {
        std::ofstream(dir / "bad.txt") << c.text;
        const ToolRun run = runTool("build " + (dir / "bad.txt").string() + " -o " + (dir / "out").string());
        EXPECT_EQ(run.status, 1) << c.text;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
    EXPECT_FALSE(fs::exists(dir / "a.scn"));
}

TEST(SceneTool, DumpSaysWhereADamagedFileBreaks)
{
    const fs::path dir = workDir("dump");
    scenefile::SceneFile file = minimalScene();
    file.objects[1].fovTrack.keys = { scenefile::Key1 { 0, 0, 0.5f }, scenefile::Key1 { 100, 0, 0.7f } };
    auto bytes = writeSceneFile(file);
    {
        std::ofstream(dir / "whole.scn", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        const ToolRun run = runTool("dump " + (dir / "whole.scn").string());
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("object 1: camera (kind 5), parent none"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("100 ms: 0.7"), std::string::npos) << run.output;
    }
    // Cut inside the second key value of the camera's field of view.
    const std::size_t cut = bytes.size() - 13 + 3;
    bytes.resize(cut);
    std::ofstream(dir / "cut.scn", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const ToolRun run = runTool("dump " + (dir / "cut.scn").string());
    EXPECT_EQ(run.status, 1);
    const std::string expected = "damaged: the data end at byte " + std::to_string(cut)
        + ", inside field of view key 1 value, which starts at offset " + std::to_string(cut - 2);
    EXPECT_NE(run.output.find(expected), std::string::npos) << run.output;

    scenefile::GeometryFile geometry;
    geometry.positions = { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } };
    geometry.normals.assign(3, D3DXVECTOR3(0, 0, -1));
    geometry.uvs.assign(6, 0.0f);
    geometry.indices = { 0, 1, 2 };
    auto geo = scenefile::writeGeometryFile(geometry);
    geo[geo.size() - 2] = 9;
    std::ofstream(dir / "g.geo", std::ios::binary)
        .write(reinterpret_cast<const char*>(geo.data()), std::streamsize(geo.size()));
    const ToolRun geoRun = runTool("dump " + (dir / "g.geo").string());
    EXPECT_NE(geoRun.output.find("triangle 0: 0 1 9  <- index outside the vertices"), std::string::npos)
        << geoRun.output;
}

// The sample demo's scenes, built from their text as the demo build does: every
// scene loads with its hierarchy, targets, light kinds, skin and particle links.
TEST(SceneTool, SampleDemoScenesLoad)
{
    const fs::path dir = workDir("sample");
    const fs::path source = fs::path(MOONQUARRY_SOURCE_DIR) / "demo" / "sample" / "scenes" / "scenes.txt";
    const ToolRun run = runTool("build " + source.string() + " -o " + (dir / "out").string());
    ASSERT_EQ(run.status, 0) << run.output;

    RecordingDeviceScope device;
    TestDataFiles data;
    for (const auto& entry : fs::directory_iterator(dir / "out"))
        if (entry.path().extension() != ".txt")
            data.files[entry.path().filename().string()] = readBytes(entry.path());
    data.publish();
    ASSERT_NO_THROW(SceneLibrary::instance().loadAll(data.context(device.device.get())));
    SceneLibrary& library = SceneLibrary::instance();
    EXPECT_EQ(library.scenes.size(), 3u);
    EXPECT_FALSE(library.vertexBuffers.empty());
    for (const auto& [name, geometry] : library.geometries) {
        EXPECT_NE(geometry.vertexBuffer, nullptr) << name;
        EXPECT_GT(geometry.indexCount, 0u) << name;
    }
    auto named = [](Scene* scene, const std::string& kinds) {
        std::string out;
        for (const Light* light : scene->lights)
            out += light->light.Type == D3DLIGHT_POINT ? 'p' : light->light.Type == D3DLIGHT_SPOT ? 's' : 'd';
        return out == kinds;
    };

    // The camera rides a turning rig and looks at the ball; fog from 55 percent.
    Scene* orbit = library.find("orbit.scn");
    ASSERT_NE(orbit, nullptr);
    EXPECT_EQ(orbit->fogStartPercent, 55u);
    ASSERT_EQ(orbit->cameras.size(), 1u);
    ASSERT_EQ(orbit->opaqueObjects.size(), 2u);
    EXPECT_EQ(orbit->cameras[0]->target, orbit->opaqueObjects[1]);
    ASSERT_EQ(orbit->roots.size(), 4u);
    ASSERT_EQ(orbit->roots[2]->children.size(), 1u);
    EXPECT_EQ(orbit->roots[2]->children[0].get(), orbit->cameras[0]);
    EXPECT_NEAR(orbit->roots[2]->tm.rotation.evaluate(8000).y, 3.1415927f, 1e-4f);
    EXPECT_TRUE(named(orbit, "p"));
    EXPECT_NE(orbit->lights[0]->colour.evaluate(8000).x, orbit->lights[0]->colour.evaluate(0).x);

    // sun > orbit > planet > moon; camera and spot light aim at the moving planet.
    Scene* hierarchy = library.find("hierarchy.scn");
    ASSERT_NE(hierarchy, nullptr);
    ASSERT_GE(hierarchy->roots.size(), 1u);
    SceneObject& sun = *hierarchy->roots[0];
    ASSERT_EQ(sun.children.size(), 2u); // the orbit and the glow
    SceneObject& planet = *sun.children[0]->children.at(0);
    ASSERT_EQ(planet.children.size(), 1u);
    EXPECT_EQ(hierarchy->cameras.at(0)->target, &planet);
    EXPECT_TRUE(named(hierarchy, "sd"));
    EXPECT_EQ(static_cast<AimedLight*>(hierarchy->lights[0])->target, &planet);
    ASSERT_EQ(hierarchy->blendedObjects.size(), 1u);
    EXPECT_EQ(hierarchy->blendedObjects[0]->kind(), ObjectKind::Billboard);
    SkinnedMesh* arm = nullptr;
    for (VisualObject* object : hierarchy->opaqueObjects)
        if (object->kind() == ObjectKind::SkinnedMesh)
            arm = static_cast<SkinnedMesh*>(object);
    ASSERT_NE(arm, nullptr);
    ASSERT_EQ(arm->bones.size(), 2u);
    ASSERT_NE(arm->geometry, nullptr);
    EXPECT_EQ(arm->geometry->fvf, geometryFvfBlended);
    // The arm's lower end follows the first bone, its upper end the second.
    const auto armBytes = readBytes(dir / "out" / "arm.geo");
    const GeometryData armData = readGeometryFile("arm.geo", armBytes.data(), armBytes.size());
    for (std::uint32_t v = 0; v < armData.vertexCount; ++v) {
        float y, weight;
        std::memcpy(&y, &armData.vertices[v * 44 + 4], 4);
        std::memcpy(&weight, &armData.vertices[v * 44 + 12], 4);
        EXPECT_FLOAT_EQ(weight, y < 0 ? 1.0f : 0.0f) << "vertex " << v;
    }

    // Particles: emitter, a uniform force and a point force; one projector.
    Scene* fountain = library.find("fountain.scn");
    ASSERT_NE(fountain, nullptr);
    ASSERT_EQ(fountain->particleSystems.size(), 1u);
    const ParticleSystem& sparks = *fountain->particleSystems[0];
    ASSERT_NE(sparks.emitter, nullptr);
    EXPECT_FALSE(sparks.emitter->planar);
    EXPECT_EQ(sparks.uniformForces.size(), 1u);
    EXPECT_EQ(sparks.pointForces.size(), 1u);
    EXPECT_EQ(sparks.maxParticles, 200);
    EXPECT_TRUE(named(fountain, "psd"));
    ASSERT_EQ(fountain->projectors.size(), 1u);
    EXPECT_EQ(fountain->projectors[0]->textureName, "title.png");
    EXPECT_EQ(fountain->projectors[0]->shadowMode, 1u);
}
