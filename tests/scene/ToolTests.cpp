// scenetool build and dump: a hand-written scene text made into files the player
// loads, its parse errors by line, and dumps that say where a damaged file breaks.
#include "SceneFixtures.h"

#include "scene/Geometry.h"
#include "scene/Scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Runs the built scenetool binary as a child process and checks its exit code, its printed text
// and the files it writes. Each test takes a fresh directory from workDir, calls runTool, and the
// ones that build good scenes read the results back with readBytes. Those bytes go through
// TestDataFiles into SceneLibrary, so what the tool writes is checked against the player's own
// reader. The dump test makes its damaged files itself by changing bytes. ToolRun keeps status and
// output together, so a failed status can be reported in the tool's own words.
struct ToolRun {
    int status;
    std::string output;
};

ToolRun runTool(const std::string& arguments)
{
    // Tests run as parallel processes: each run has its own output file.
    static int runs = 0;
    // The process id separates parallel test processes and the counter separates runs within one
    // process, as in output_4711_2.txt for the second run of process 4711.
    const fs::path log = fs::path(MOONQUARRY_BINARY_DIR) / "scenetool_test"
        / ("output_" + std::to_string(getpid()) + "_" + std::to_string(++runs) + ".txt");
    // The shell opens the log before it starts the tool, so without this directory the redirection
    // fails and the tool does not run.
    fs::create_directories(log.parent_path());
    // The order of the redirections matters: stdout goes to the log first, then stderr joins it.
    // The other way round, error messages would stay on the test's own output and be missing from
    // ToolRun::output.
    const std::string command
        = std::string(MOONQUARRY_BINARY_DIR) + "/bin/scenetool " + arguments + " > " + log.string() + " 2>&1";
    const int status = std::system(command.c_str());
    std::string output;
    {
        std::ifstream in(log);
        output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    fs::remove(log);
    // system returns a wait status, which has to be decoded before it can be compared with an exit
    // code. Exit codes lie between 0 and 255, so -1 marks a run that did not exit normally and
    // matches no expected status.
    return { WIFEXITED(status) ? WEXITSTATUS(status) : -1, output };
}

// A file that cannot be opened gives an empty vector and no error, so a file the tool failed to
// write shows up later, when its bytes are loaded or counted.
std::vector<std::uint8_t> readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Empties the directory first, so that output left by an earlier run cannot make a test pass.
// Tests run in parallel, so each must use a different name or one would delete the files of
// another.
fs::path workDir(const std::string& name)
{
    const fs::path dir = fs::path(MOONQUARRY_BINARY_DIR) / "scenetool_test" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The cases are chosen to overlap: cube.geo is used before its geometry line and again by the
// second scene, Metal is overridden after it was declared, and the second scene names the material
// default without declaring it. The cube hangs below pivot, so the roots are pivot, eye and lamp,
// in that order.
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
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the tool opens it.
    std::ofstream(dir / "scene.txt") << sceneText;
    const ToolRun run = runTool("build " + (dir / "scene.txt").string() + " -o " + (dir / "out").string());
    ASSERT_EQ(run.status, 0) << run.output;

    RecordingDeviceScope device;
    TestDataFiles data;
    // A file missing from the output would be entered here with no bytes, since readBytes does not
    // fail.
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
    // The material line asks for 200,100,50 but the override line gives no diffuse, so white is
    // expected: the earlier value is dropped, not merged.
    EXPECT_EQ(spin->materials[0].diffuse, 0xFFFFFFFFu); // an override replaces every parameter
    ASSERT_EQ(spin->blendedObjects.size(), 1u);
    EXPECT_EQ(spin->blendedObjects[0]->renderFlags, 0x80000002u);
    // Pivot, eye and lamp. A fourth root would mean that the cube had lost its parent.
    ASSERT_EQ(spin->roots.size(), 3u);
    SceneObject& pivot = *spin->roots[0];
    ASSERT_EQ(pivot.children.size(), 1u);
    // Keys without control values are straight: halfway through a segment is half the way.
    EXPECT_NEAR(pivot.tm.rotation.evaluate(500).y, 0.75f, 1e-5f);
    // The segment from 2000 to 3000 falls from 3 to 0, so a straight one would give 1.5 here; the
    // hold keeps 3.
    EXPECT_NEAR(pivot.tm.rotation.evaluate(2500).y, 3.0f, 1e-5f); // hold
    // Past the last key at 3000 its value stays. A track that started over would be at 1000 ms and
    // give 1.5.
    EXPECT_NEAR(pivot.tm.rotation.evaluate(4000).y, 0.0f, 1e-5f);
    ASSERT_EQ(spin->cameras.size(), 1u);
    EXPECT_EQ(spin->cameras[0]->target, &pivot);
    // Halfway between the keys at 0 and 500, a cubic Bezier curve weighs its four values 1/8, 3/8,
    // 3/8 and 1/8. With 0.9, 0.8, 0.6 and 0.5 that is 0.1125 + 0.3 + 0.225 + 0.0625 = 0.7.
    EXPECT_NEAR(spin->cameras[0]->fovController.evaluate(250),
        0.9f * 0.125f + 0.8f * 0.375f + 0.6f * 0.375f + 0.5f * 0.125f, 1e-5f);
    ASSERT_EQ(spin->lights.size(), 1u);
    EXPECT_EQ(spin->lights[0]->light.Type, D3DLIGHT_SPOT);
    EXPECT_FLOAT_EQ(spin->lights[0]->light.Phi, 0.8f);

    Scene* second = SceneLibrary::instance().find("second.scn");
    ASSERT_NE(second, nullptr);
    // The one material comes from material=default on the mesh, as this scene declares none; it
    // brings its own texture name, checked next.
    ASSERT_EQ(second->materials.size(), 1u);
    EXPECT_EQ(second->materials[0].textureNames[0], "default.dds");
    const Geometry* cube = SceneLibrary::instance().findGeometry("cube.geo");
    ASSERT_NE(cube, nullptr);
    // Four vertices for each of the six faces, as corners cannot be shared between faces with
    // different normals; two triangles a face make 6 x 2 x 3 = 36 indices.
    EXPECT_EQ(cube->vertexCount, 24u);
    EXPECT_EQ(cube->indexCount, 36u);

    std::ifstream textures(dir / "out" / "textures.txt");
    // The extra parentheses around the first argument are needed: without them the line would
    // declare a function called list.
    const std::string list((std::istreambuf_iterator<char>(textures)), std::istreambuf_iterator<char>());
    // metal.png is named by both the material and its override but listed once, and the names keep
    // the order of their first use. The default.dds of the second scene is not in the list.
    EXPECT_EQ(list, "texture \"metal.png\"\ntexture \"env.png\"\ntexture \"spot.png\"\n");
}

// The generated shapes a demo needs beyond boxes and spheres, and keys repeated in
// cycles: a grid plane, a capsule weighted for a joint, a walk cycle and a wave.
TEST(SceneTool, BuildsGridsCapsulesAndRepeatedKeys)
{
    const fs::path dir = workDir("shapes");
    std::ofstream(dir / "scene.txt") << R"(scene "shapes.scn"
material Plain texture=plain.png
geometry grid.geo plane 8 4 4 3
geometry limb.geo capsule 0.25 2 6 12 weighted=0.5
object floor kind=mesh geometry=grid.geo material=Plain
object bob kind=dummy
  position 0 0,0,0 c1=0,0,0 c2=0,1,0
  position 250 0,1,0 c1=0,1,0 c2=0,0,0
  repeat position 500 2000
object arm kind=dummy
  rotation 0 0,0,0
  rotation 1000 0,0,1
  rotation 1300 0,0,-1
  repeat rotation 600 3000 from=1000
object t kind=dummy
object eye kind=camera target=t position=0,0,-5
)";
    const ToolRun run = runTool("build " + (dir / "scene.txt").string() + " -o " + (dir / "out").string());
    ASSERT_EQ(run.status, 0) << run.output;

    // The plane: 4 x 4 squares over 8 x 4 units, facing up, its picture three times across.
    const auto gridBytes = readBytes(dir / "out" / "grid.geo");
    // Reads the file without a device, so that single vertices and indices can be checked before
    // the scene is loaded below.
    const GeometryData grid = readGeometryFile("grid.geo", gridBytes.data(), gridBytes.size());
    // Four squares a side need five lines of vertices each way, 5 x 5 = 25. Each square is two
    // triangles, six indices.
    ASSERT_EQ(grid.vertexCount, 25u);
    EXPECT_EQ(grid.indices.size(), 4u * 4u * 6u);
    // Starting far outside the plane lets the first vertex replace both limits.
    float low[4] = { 1e9f, 1e9f, 1e9f, 1e9f }, high[4] = { -1e9f, -1e9f, -1e9f, -1e9f };
    for (std::uint32_t v = 0; v < grid.vertexCount; ++v) {
        float f[8];
        // A vertex is 32 bytes, eight floats: position in 0 to 2, normal in 3 to 5, texture
        // coordinates in 6 and 7. Copying avoids reading floats through a byte pointer.
        std::memcpy(f, &grid.vertices[v * 32], sizeof f);
        EXPECT_EQ(f[1], 0.0f);
        EXPECT_EQ(f[4], 1.0f) << "normal up";
        const float seen[4] = { f[0], f[2], f[6], f[7] };
        for (int i = 0; i < 4; ++i) {
            low[i] = std::min(low[i], seen[i]);
            high[i] = std::max(high[i], seen[i]);
        }
    }
    // The order is that of seen: x, z, then the two texture coordinates. A plane of 8 by 4 centred
    // on the origin spans -4 to 4 and -2 to 2.
    const float lowExpected[4] = { -4, -2, 0, 0 }, highExpected[4] = { 4, 2, 3, 3 };
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(low[i], lowExpected[i]) << i;
        EXPECT_FLOAT_EQ(high[i], highExpected[i]) << i;
    }
    // Seen from above, every triangle turns clockwise (the device culls the others).
    for (std::size_t t = 0; t < grid.indices.size(); t += 3) {
        float x[3], z[3];
        for (int k = 0; k < 3; ++k) {
            std::memcpy(&x[k], &grid.vertices[grid.indices[t + k] * 32u], 4);
            std::memcpy(&z[k], &grid.vertices[grid.indices[t + k] * 32u + 8], 4);
        }
        // The cross product of two edges in x and z is negative for a clockwise turn: (0,0),
        // (0,1), (1,0) gives 0 x 0 - 1 x 1 = -1. A triangle without area gives 0 and fails as
        // well.
        EXPECT_LT((x[1] - x[0]) * (z[2] - z[0]) - (z[1] - z[0]) * (x[2] - x[0]), 0.0f)
            << "triangle " << t / 3;
    }

    // The capsule: 2 long, every point within 0.25 of its axis segment and its unit
    // normal pointing away from the axis; the weight runs across its middle half.
    const auto limbBytes = readBytes(dir / "out" / "limb.geo");
    const GeometryData limb = readGeometryFile("limb.geo", limbBytes.data(), limbBytes.size());
    // The reads below step by 44 bytes, which holds for this vertex format and not for the
    // plane's, so a mismatch has to end the test here.
    ASSERT_EQ(limb.fvf, geometryFvfBlended);
    float bottom = 1e9f, top = -1e9f;
    for (std::uint32_t v = 0; v < limb.vertexCount; ++v) {
        // Eleven floats: the position comes first, the blend weight is f[3] and the normal starts
        // at f[6].
        float f[11];
        std::memcpy(f, &limb.vertices[v * 44], sizeof f);
        bottom = std::min(bottom, f[1]);
        top = std::max(top, f[1]);
        const D3DXVECTOR3 p(f[0], f[1], f[2]), n(f[6], f[7], f[8]);
        // Half the length less the radius, 1 - 0.25 = 0.75, is where the axis segment ends.
        // Clamping y gives the nearest axis point: for the top at y = 1 that is 0.75, for a point
        // on the side it is its own height.
        const D3DXVECTOR3 out = p - D3DXVECTOR3(0, std::clamp(p.y, -0.75f, 0.75f), 0);
        EXPECT_NEAR(D3DXVec3Length(&out), 0.25f, 1e-4f) << "vertex " << v;
        EXPECT_NEAR(D3DXVec3Length(&n), 1.0f, 1e-4f) << "vertex " << v;
        EXPECT_GT(D3DXVec3Dot(&n, &out), 0.0f) << "vertex " << v;
        // weighted=0.5 of the height 2 is a band 1 unit high, from -0.5 to 0.5. The weight is 1
        // below it, 0.5 at y = 0 and 0 above it.
        EXPECT_NEAR(f[3], std::clamp(0.5f - p.y / 1.0f, 0.0f, 1.0f), 1e-5f) << "weight of vertex " << v;
    }
    EXPECT_FLOAT_EQ(bottom, -1.0f);
    EXPECT_FLOAT_EQ(top, 1.0f);

    RecordingDeviceScope device;
    TestDataFiles data;
    for (const char* name : { "scenes.bin", "shapes.scn", "grid.geo", "limb.geo" })
        data.files[name] = readBytes(dir / "out" / name);
    data.publish();
    ASSERT_NO_THROW(SceneLibrary::instance().loadAll(data.context(device.device.get())));
    Scene* scene = SceneLibrary::instance().find("shapes.scn");
    ASSERT_NE(scene, nullptr);
    // The bob goes up and down every half second until the keys end, then holds.
    SceneObject& bob = *scene->roots[1];
    // Each time is compared with the same moment of the first cycle, so 1375 must match 375. This
    // proves repetition but not the values themselves, which the next two checks pin down.
    for (std::int32_t t = 0; t < 2000; t += 125)
        EXPECT_NEAR(bob.tm.position.evaluate(t).y, bob.tm.position.evaluate(t % 500).y, 1e-5f) << t;
    // 1750 is 250 ms into the fourth cycle, where the key of height 1 lies.
    EXPECT_NEAR(bob.tm.position.evaluate(1750).y, 1.0f, 1e-5f);
    // After the end at 2000 the bob rests at 0; if the cycle went on, it would be 100 ms into a
    // rise and above 0.
    EXPECT_NEAR(bob.tm.position.evaluate(2600).y, 0.0f, 1e-5f);
    // The arm turns once, then swings every 600 ms from 1000 on, the last swing
    // starting at 2800 before the keys end at 3000.
    SceneObject& arm = *scene->roots[2];
    // The turn before from=1000 is played once: halfway to the key at 1000 it has reached 0.5.
    EXPECT_NEAR(arm.tm.rotation.evaluate(500).z, 0.5f, 1e-5f);
    for (std::int32_t t : { 1000, 1600, 2200, 2800 })
        EXPECT_NEAR(arm.tm.rotation.evaluate(t).z, 1.0f, 1e-5f) << t;
    for (std::int32_t t : { 1300, 1900, 2500 })
        EXPECT_NEAR(arm.tm.rotation.evaluate(t).z, -1.0f, 1e-5f) << t;
    // The swing from 2800 would need its second key at 3100, past the end at 3000, so that key is
    // left out and the value 1 of 2800 stays instead of turning to -1.
    EXPECT_NEAR(arm.tm.rotation.evaluate(3100).z, 1.0f, 1e-5f);
}

TEST(SceneTool, BuildErrorsNameTheLine)
{
    // Several rows sit just past a limit: 1048577 is one over the largest count, -2147483649 one
    // under the smallest 32-bit integer, and 256 letters one more than a length byte can hold.
    // With from=100 the only key, at 0, lies too early to be repeated. The text is a std::string
    // because the last row builds its name at run time.
    const struct {
        std::string text;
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
        { "scene a.scn\noverride particles max=1048577\n",
            "line 2: \"1048577\" is not an integer from 0 to 1048576" },
        { "scene a.scn\nobject x kind=dummy\n  position 0 0,0,0\n  position 500 1,0,0\n"
          "  repeat position 500 2000\n",
            "line 5: the keys to repeat span 500 ms, not less than the 500 ms they repeat every" },
        { "scene a.scn\nobject x kind=dummy\n  repeat rotation 500 2000\n",
            "line 3: repeat needs keys above it" },
        { "scene a.scn\nobject x kind=dummy\n  position 0 0,0,0\n  repeat position 500 2000 from=100\n",
            "line 4: repeat needs keys above it" },
        { "scene a.scn\nobject x kind=dummy\n  position 0 0,0,0\n  repeat spin 500 2000\n",
            "line 4: repeat: no track \"spin\"" },
        { "scene a.scn\ngeometry g.geo capsule 0.1 1 4 8 weighted=1.5\n",
            "line 2: weighted=BAND takes a fraction of the height from 0 to 1" },
        // A mesh's geometry is named behind a length byte.
        { "scene a.scn\nobject m kind=mesh geometry=" + std::string(256, 'g') + "\n",
            "name longer than 255 bytes" },
    };
    const fs::path dir = workDir("errors");
    for (const auto& c : cases) {
        // Opening truncates, so nothing of the previous case is left in the file.
        std::ofstream(dir / "bad.txt") << c.text;
        const ToolRun run = runTool("build " + (dir / "bad.txt").string() + " -o " + (dir / "out").string());
        // The exact code matters: a shell that cannot find the tool returns 127, which a check for
        // any nonzero status would accept.
        EXPECT_EQ(run.status, 1) << c.text;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
    // For the scene named ../a.scn, the path out/../a.scn leads here, one level above the output
    // directory. The name has to be refused before anything is written.
    EXPECT_FALSE(fs::exists(dir / "a.scn"));
}

TEST(SceneTool, DumpSaysWhereADamagedFileBreaks)
{
    const fs::path dir = workDir("dump");
    scenefile::SceneFile file = minimalScene();
    // Object 1 of the minimal scene is its camera. Two keys are needed so that the cut below can
    // fall in key 1 and leave key 0 whole.
    file.objects[1].fovTrack.keys = { scenefile::Key1 { 0, 0, 0.5f }, scenefile::Key1 { 100, 0, 0.7f } };
    auto bytes = writeSceneFile(file);
    {
        // Binary mode and the length of the vector keep the bytes as they are, zeros included; the
        // temporary stream is closed before the tool runs.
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
    // The message must give both offsets, the end of the data and the start of the field being
    // read, which differ here because the field is cut in two.
    const std::string expected = "damaged: the data end at byte " + std::to_string(cut)
        + ", inside field of view key 1 value, which starts at offset " + std::to_string(cut - 2);
    EXPECT_NE(run.output.find(expected), std::string::npos) << run.output;

    scenefile::GeometryFile geometry;
    geometry.positions = { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } };
    geometry.normals.assign(3, D3DXVECTOR3(0, 0, -1));
    geometry.uvs.assign(6, 0.0f);
    geometry.indices = { 0, 1, 2 };
    auto geo = scenefile::writeGeometryFile(geometry);
    // The 16-bit indices end the file with the low byte first, so the second byte from the end is
    // the low byte of the last index. It turns 2 into 9, while the vertices are numbered 0 to 2.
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
    // The tool also writes textures.txt next to the scenes; it is a list and not data for the
    // player, so text files are left out.
    for (const auto& entry : fs::directory_iterator(dir / "out"))
        if (entry.path().extension() != ".txt")
            data.files[entry.path().filename().string()] = readBytes(entry.path());
    data.publish();
    ASSERT_NO_THROW(SceneLibrary::instance().loadAll(data.context(device.device.get())));
    SceneLibrary& library = SceneLibrary::instance();
    EXPECT_EQ(library.scenes.size(), 5u); // orbit, walker, fountain, hierarchy, stage
    EXPECT_FALSE(library.vertexBuffers.empty());
    for (const auto& [name, geometry] : library.geometries) {
        EXPECT_NE(geometry.vertexBuffer, nullptr) << name;
        EXPECT_GT(geometry.indexCount, 0u) << name;
    }
    // Spells a scene's lights as letters in their stored order, p for point, s for spot and d for
    // anything else, and compares the whole string. A light that is missing, extra or out of order
    // fails.
    auto named = [](Scene* scene, const std::string& kinds) {
        std::string out;
        for (const Light* light : scene->lights)
            out += light->light.Type == D3DLIGHT_POINT ? 'p' : light->light.Type == D3DLIGHT_SPOT ? 's' : 'd';
        return out == kinds;
    };

    // Camera 0 rides a turning rig and looks at the ball, camera 1 flies; fog from
    // 40 percent; the ball bounces every two seconds.
    Scene* orbit = library.find("orbit.scn");
    ASSERT_NE(orbit, nullptr);
    EXPECT_EQ(orbit->fogStartPercent, 40u);
    ASSERT_EQ(orbit->cameras.size(), 2u);
    ASSERT_EQ(orbit->opaqueObjects.size(), 10u); // the floor, the ball, eight pillars
    SceneObject* ball = orbit->opaqueObjects[1];
    EXPECT_EQ(orbit->cameras[0]->target, ball);
    EXPECT_EQ(orbit->cameras[1]->target, ball);
    ASSERT_GE(orbit->roots.size(), 3u);
    ASSERT_EQ(orbit->roots[2]->children.size(), 1u);
    EXPECT_EQ(orbit->roots[2]->children[0].get(), orbit->cameras[0]);
    // Half a turn after 8 seconds.
    EXPECT_NEAR(orbit->roots[2]->tm.rotation.evaluate(8000).y, 3.1415927f, 1e-4f);
    // The bounce is lowest at even seconds and highest one second later. Late times such as 14000
    // show that the repeated keys reach that far.
    for (std::int32_t bounce : { 0, 2000, 8000, 14000 }) {
        EXPECT_NEAR(ball->tm.position.evaluate(bounce).y, 1.5f, 1e-4f) << bounce;
        EXPECT_NEAR(ball->tm.position.evaluate(bounce + 1000).y, 3.5f, 1e-4f) << bounce;
    }
    EXPECT_NE(orbit->cameras[1]->tm.position.evaluate(0), orbit->cameras[1]->tm.position.evaluate(4000));
    EXPECT_TRUE(named(orbit, "pd"));
    EXPECT_NE(orbit->lights[0]->colour.evaluate(8000).x, orbit->lights[0]->colour.evaluate(0).x);

    // sun > orbit > planet > moon; the camera and the spot light aim at the moving
    // planet; the glow, the stars and the planet's air are blended.
    Scene* hierarchy = library.find("hierarchy.scn");
    ASSERT_NE(hierarchy, nullptr);
    ASSERT_GE(hierarchy->roots.size(), 1u);
    SceneObject& sun = *hierarchy->roots[0];
    ASSERT_EQ(sun.children.size(), 3u); // the orbit, the glow and the sun's light
    // at throws on an empty list, which fails the test instead of reading past the end.
    SceneObject& planet = *sun.children[0]->children.at(0);
    ASSERT_EQ(planet.children.size(), 1u);
    EXPECT_EQ(hierarchy->cameras.at(0)->target, &planet);
    EXPECT_TRUE(named(hierarchy, "psd"));
    // The psd order checked above makes light 1 the spot, which is what the cast relies on.
    EXPECT_EQ(static_cast<AimedLight*>(hierarchy->lights[1])->target, &planet);
    ASSERT_GE(hierarchy->blendedObjects.size(), 2u);
    EXPECT_EQ(hierarchy->blendedObjects[0]->kind(), ObjectKind::Billboard);
    EXPECT_EQ(hierarchy->blendedObjects[0]->material->blendMode, 1);
    EXPECT_EQ(hierarchy->blendedObjects[0]->material->textureNames[0], "glow.png");

    // The walker: limbs of two bones each, the lower joint first; the glass dome blended.
    Scene* walker = library.find("walker.scn");
    ASSERT_NE(walker, nullptr);
    // Opaque objects are of mixed kinds, so kind() is tested before each cast.
    std::vector<SkinnedMesh*> limbs;
    for (VisualObject* object : walker->opaqueObjects)
        if (object->kind() == ObjectKind::SkinnedMesh)
            limbs.push_back(static_cast<SkinnedMesh*>(object));
    ASSERT_EQ(limbs.size(), 4u);
    for (SkinnedMesh* limb : limbs) {
        ASSERT_EQ(limb->bones.size(), 2u);
        ASSERT_NE(limb->geometry, nullptr);
        EXPECT_EQ(limb->geometry->fvf, geometryFvfBlended);
        // Bone 1 is the upper joint. It may carry other children too, so bone 0 is searched for
        // among them and not expected at a fixed place.
        const auto& upper = limb->bones[1].object->children;
        EXPECT_TRUE(std::any_of(upper.begin(), upper.end(), [&](const auto& child) {
            return child.get() == limb->bones[0].object;
        })) << "the knee or elbow hangs from its hip or shoulder";
    }
    // A leg's lower part follows the knee, its upper part the hip; the weight passes
    // from one to the other across the middle fifth of its length.
    const auto legBytes = readBytes(dir / "out" / "leg.geo");
    const GeometryData leg = readGeometryFile("leg.geo", legBytes.data(), legBytes.size());
    for (std::uint32_t v = 0; v < leg.vertexCount; ++v) {
        float y, weight;
        std::memcpy(&y, &leg.vertices[v * 44 + 4], 4);
        std::memcpy(&weight, &leg.vertices[v * 44 + 12], 4);
        // The band is 0.2 high around y = 0: the weight is 1 from -0.1 down and 0 from 0.1 up. It
        // is the share of bone 0, the lower joint.
        EXPECT_NEAR(weight, std::clamp(0.5f - y / 0.2f, 0.0f, 1.0f), 1e-5f) << "vertex " << v << " at " << y;
    }
    EXPECT_TRUE(named(walker, "pppd"));
    bool glass = false;
    for (VisualObject* object : walker->blendedObjects)
        glass |= object->kind() == ObjectKind::Mesh && object->material->blendMode == 2
            && object->material->alphaSource == 2;
    EXPECT_TRUE(glass);

    // Particles: emitter, a uniform force and a point force; one projector.
    Scene* fountain = library.find("fountain.scn");
    ASSERT_NE(fountain, nullptr);
    ASSERT_EQ(fountain->particleSystems.size(), 1u);
    const ParticleSystem& sparks = *fountain->particleSystems[0];
    ASSERT_NE(sparks.emitter, nullptr);
    EXPECT_FALSE(sparks.emitter->planar);
    EXPECT_EQ(sparks.uniformForces.size(), 1u);
    EXPECT_EQ(sparks.pointForces.size(), 1u);
    EXPECT_EQ(sparks.maxParticles, 300);
    EXPECT_TRUE(named(fountain, "psd"));
    ASSERT_EQ(fountain->projectors.size(), 1u);
    EXPECT_EQ(fountain->projectors[0]->textureName, "title.png");
    EXPECT_EQ(fountain->projectors[0]->shadowMode, 1u);

    // The stage: the slide, the colour-shadow light, the depth-shadow light and the
    // subtractive spot, in that order, each with its own bit; the floor and the wall
    // receive colour shadows, the pillar, the ball and the crate cast them.
    Scene* stage = library.find("stage.scn");
    ASSERT_NE(stage, nullptr);
    const struct {
        const char* image;
        std::uint32_t shadowMode, blendMode;
    } projectors[]
        = { { "slide.png", 0, 0 }, { "spot.png", 1, 0 }, { "spot.png", 2, 0 }, { "spot.png", 0, 2 } };
    ASSERT_EQ(stage->projectors.size(), std::size(projectors));
    for (std::size_t i = 0; i < std::size(projectors); ++i) {
        // Adds the index to the messages of failures in this pass of the loop.
        SCOPED_TRACE(i);
        const Projector& p = *stage->projectors[i];
        EXPECT_EQ(p.textureName, projectors[i].image);
        EXPECT_EQ(p.shadowMode, projectors[i].shadowMode);
        EXPECT_EQ(p.blendMode, projectors[i].blendMode);
        // The bits are 8, 16, 32 and 64 in the order of the projectors, so no two share one.
        EXPECT_EQ(p.projectorBit, 8u << i);
        EXPECT_NE(p.target, nullptr);
    }
    ASSERT_EQ(stage->opaqueObjects.size(), 5u);
    // Just these two bits are compared, so other render flags of an object do not affect the
    // result.
    const std::uint32_t passes = renderFlagPass1 | renderFlagPass2;
    const std::uint32_t expectedFlags[]
        = { renderFlagPass2, renderFlagPass2, renderFlagPass1, renderFlagPass1, renderFlagPass1 };
    for (std::size_t i = 0; i < std::size(expectedFlags); ++i)
        EXPECT_EQ(stage->opaqueObjects[i]->renderFlags & passes, expectedFlags[i]) << "object " << i;
}
