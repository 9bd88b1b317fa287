// A project whose scenes cannot load names the scene, the data file and the project file
// or imported model it came from, and never a file the project lacks.
#include "app/DemoTimeline.h"
#include "app/project/LiveProject.h"
#include "effects/ActiveEffectList.h"
#include "gfx/ComPtr.h"
#include "gfx/recording/RecordingDirect3D.h"
#include "gpu/StateBlock.h"
#include "render/RenderScratch.h"
#include "scene/RandomState.h"
#include "scene/SceneText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Writes small projects into a temporary folder, builds each on a recording Direct3D device and
// compares the whole error message of the failed build. The fixture sets up the folder, the
// timeline and the device; a test adds files under data/ or scenes/ and calls failure(), which
// makes a new LiveProject and updates it once. Files stay in the folder between calls within a
// test, so each added or replaced file lets the build get further and fail at a later place. The
// order of the writes therefore matters.
void write(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
void write(const fs::path& path, const std::string& text)
{
    // Goes through a byte vector of the string's full size, so zero bytes inside a binary sample
    // reach the file.
    write(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// The files a scene text makes, as an import or a hand would put them into data/.
SceneProjectFiles filesOf(const std::string& text)
{
    SceneProject project;
    std::string error;
    // A text that does not parse is reported here without ending the test; the .at() calls on the
    // result then throw for a file that was not made.
    EXPECT_TRUE(parseSceneText(text, project, error)) << error;
    return sceneProjectFiles(project);
}

// x.scn: a camera and a mesh of x_0.geo.
const char* const sceneX = "scene \"x.scn\"\nobject t kind=dummy\nobject c kind=camera target=t\n"
                           "object m kind=mesh geometry=x_0.geo\n";

class SceneFailurePlaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("mq-scene-place-" + std::to_string(getpid()));
        fs::remove_all(folder);
        write(folder / "timeline.txt", "0 start Fade lead=0 duration=1000 target=0 slot=1 0x000000 off\n");
        direct3d = recording::createRecordingDirect3D();
        D3DPRESENT_PARAMETERS parameters {};
        parameters.BackBufferWidth = 320;
        parameters.BackBufferHeight = 240;
        parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
        parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
        parameters.EnableAutoDepthStencil = TRUE;
        parameters.AutoDepthStencilFormat = D3DFMT_D24X8;
        profile.presentParameters = parameters;
        IDirect3DDevice8* created = nullptr;
        // The assertion leaves SetUp when creation fails, so attach is not reached with the null
        // pointer.
        ASSERT_EQ(direct3d->CreateDevice(
                      0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, &created),
            D3D_OK);
        device.attach(created);
    }
    void TearDown() override
    {
        // The list and the registry outlive the fixture, so what a test left in them would reach
        // the next one. Both are emptied while the device still exists: the members are destroyed
        // only after TearDown.
        slots.reset();
        StateBlockRegistry::instance().releaseAll();
        fs::remove_all(folder);
    }

    // The message of the project's failed build.
    std::string failure()
    {
        // A new timeline and project for each call, so no call sees what an earlier one loaded.
        // The message is returned as a string of its own because the project ends with the
        // function.
        DemoTimeline demo;
        LiveProject project(ProjectSources { folder, {}, {} },
            DemoSurroundings {
                DeviceContext { *device, profile }, random, scratch, slots, TimelineCatchUp {} },
            demo);
        EXPECT_EQ(project.update(), LiveProject::Update::failed);
        return project.error();
    }

    fs::path folder;
    ComPtr<recording::RecordingDirect3D> direct3d;
    ComPtr<IDirect3DDevice8> device;
    DeviceProfile profile;
    RandomState random { 7 };
    RenderScratch scratch;
    ActiveEffectList& slots = theActiveEffectList();
};

} // namespace

TEST_F(SceneFailurePlaceTest, ScenesWithoutASceneTextAreNamedByTheirDataFiles)
{
    // scenes.bin lists x.scn, which data/ lacks: the list that names it is to blame.
    write(folder / "data" / "scenes.bin", filesOf(sceneX).at("scenes.bin"));
    EXPECT_EQ(failure(),
        (folder / "data" / "scenes.bin").string()
            + ": scene \"x.scn\", data file \"x.scn\": Cannot open scene file \"x.scn\"");

    // A damaged scene file is named itself.
    write(folder / "data" / "x.scn", std::string("SCNE\x30\x02", 6));
    EXPECT_EQ(failure(),
        (folder / "data" / "x.scn").string() + ": scene \"x.scn\", data file \"x.scn\": Damaged data");

    // A missing geometry: the scene file that names it.
    write(folder / "data" / "x.scn", filesOf(sceneX).at("x.scn"));
    // The blame moves between two names: the path in front is the file that holds the reference,
    // and "data file" is the one that could not be loaded.
    EXPECT_EQ(failure(),
        (folder / "data" / "x.scn").string()
            + ": scene \"x.scn\", data file \"x_0.geo\": Cannot load geometry file \"x_0.geo\"");
}

TEST_F(SceneFailurePlaceTest, AnImportedSceneIsNamedByItsEntryAndItsModel)
{
    const fs::path list = folder / "scenes" / "scenes.txt";
    write(list,
        "scene \"a.scn\"\nobject t kind=dummy\nobject c kind=camera target=t\n\n"
        "scene \"x.scn\" imported=\"models/x.glb\"\n");
    EXPECT_EQ(failure(),
        list.string()
            + ":5: scene \"x.scn\" is imported from \"models/x.glb\", but data/ has no x.scn (import the "
              "model again)");

    write(folder / "data" / "x.scn", filesOf(sceneX).at("x.scn"));
    EXPECT_EQ(failure(),
        list.string()
            + ":5: scene \"x.scn\", data file \"x_0.geo\" (imported from \"models/x.glb\"): Cannot load "
              "geometry "
              "file \"x_0.geo\"");

    // The length is given because the bytes contain zeros: taken as a plain C string, the text
    // would end after 7 of its 11 bytes.
    write(folder / "data" / "x_0.geo", std::string("GEOM\x30\x02\x01\x00\x02\x00\x00", 11));
    EXPECT_EQ(failure(),
        list.string()
            + ":5: scene \"x.scn\", data file \"x_0.geo\" (imported from \"models/x.glb\"): Unsupported "
              "number of "
              "weights in geometry file \"x_0.geo\"");
}

TEST_F(SceneFailurePlaceTest, ATextSceneIsNamedByItsLine)
{
    const fs::path list = folder / "scenes" / "scenes.txt";
    // No camera: the scene's own line.
    write(list, "# one scene\n\nscene \"a.scn\"\nobject m kind=dummy\n");
    EXPECT_EQ(failure(),
        list.string()
            + ":3: scene \"a.scn\", data file \"a.scn\": Scene \"a.scn\" is damaged: The scene has no "
              "cameras (id -1)");
}
