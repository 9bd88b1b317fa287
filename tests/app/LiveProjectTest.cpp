// A project played live on the recording device: built from its folder, built again
// after a save and put in play at the loop's time, sharing what did not change; a save
// that does not build leaves the build in play and names the file and line.
#include "app/project/LiveProject.h"
#include "app/DemoTimeline.h"
#include "app/LiveSession.h"
#include "app/MainLoop.h"
#include "app/StatusLine.h"
#include "audio/AudioOutput.h"
#include "effects/ActiveEffectList.h"
#include "gfx/ComPtr.h"
#include "gfx/recording/RecordingDevice.h"
#include "gfx/recording/RecordingDirect3D.h"
#include "gpu/StateBlock.h"
#include "music/MusicPlayer.h"
#include "render/RenderScratch.h"
#include "scene/RandomState.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <regex>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Replaces the whole file: the stream truncates what was there, and the temporary closes at the
// end of the statement, so an update() that follows reads the complete text. Binary mode keeps the
// bytes of a PNG as they are. Missing parent folders are made first, which is how data/ and
// scenes/ come to exist.
void write(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Encodes a square RGB picture in memory, with the same grey in each pixel. Two calls with
// different sides therefore differ in size, which a test can tell by the width of the texture
// loaded.
std::string png(int side)
{
    std::string bytes;
    std::vector<unsigned char> pixels(std::size_t(side) * side * 3, 200);
    // The last argument is the length of a row in bytes: three channels and no padding.
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            static_cast<std::string*>(context)->append(static_cast<const char*>(data), std::size_t(size));
        },
        &bytes, side, side, 3, pixels.data(), side * 3);
    return bytes;
}

// With no messages, and with waits and sleeps that return at once, iterate() never blocks here and
// time moves only when a test changes `ticks`.
class QuietPump final : public MessagePump {
public:
    bool peek(MSG&) override { return false; }
    void dispatch(const MSG&) override { }
    void postQuit() override { }
    void waitMessage() override { }
    void sleep(DWORD) override { }
};

// The timeline of the project: an image for 20 s in slot 7, a fade in slot 1.
const char* const timeline = "bar 0:01.500\n"
                             "0     start Image lead=0 duration=20000 target=0 slot=7 \"sky.png\"\n"
                             "0     start Fade  lead=0 duration=20000 target=0 slot=1 0x000000 off\n";

// Each test gets its own project folder, recording device and clock. Nothing is built in SetUp:
// the first update() of a test does that.
class LiveProjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running side by side apart. Tests of one process
        // share the name, so the folder is removed both before and after each test.
        folder = fs::temp_directory_path() / ("mq-live-" + std::to_string(getpid()));
        fs::remove_all(folder);
        write(folder / "timeline.txt", timeline);
        write(folder / "targets.txt", "letterbox on\n");
        write(folder / "textures.txt", "texture \"sky.png\" nomip\n");
        write(folder / "data" / "sky.png", png(8));

        direct3d = recording::createRecordingDirect3D();
        D3DPRESENT_PARAMETERS parameters {};
        parameters.BackBufferWidth = 640;
        parameters.BackBufferHeight = 480;
        parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
        parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
        parameters.EnableAutoDepthStencil = TRUE;
        parameters.AutoDepthStencilFormat = D3DFMT_D24X8;
        // Copied before CreateDevice, which takes a pointer it may write through.
        profile.presentParameters = parameters;
        IDirect3DDevice8* created = nullptr;
        ASSERT_EQ(direct3d->CreateDevice(
                      0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, &created),
            D3D_OK);
        device.attach(created);
        // At 1000 counts a second one tick is one millisecond. The clock starts while `ticks` is
        // 0, so the demo's time equals `ticks`.
        clock.setCounter(DemoClock::Counter { [this] { return ticks; }, [] { return std::int64_t(1000); } });
        clock.start();
        // Made only after the device is attached, because the surroundings bind a reference to the
        // device. That is why `project` is an optional and not a plain member.
        project.emplace(ProjectSources { folder, {}, {} },
            DemoSurroundings {
                DeviceContext { *device, profile }, random, scratch, slots, TimelineCatchUp {} },
            demo);
    }
    void TearDown() override
    {
        // The project goes first, while the demo, the slots and the device it was given still
        // exist. The slots and the state blocks belong to the whole program and outlive the
        // fixture, so they are emptied here, or the next test would start with what this one left.
        project.reset();
        slots.reset();
        StateBlockRegistry::instance().releaseAll();
        fs::remove_all(folder);
    }

    MainLoop makeLoop()
    {
        return MainLoop(
            clock, pump, demo, device.get(), profile.presentParameters, forceRedraw, FrameHooks {});
    }
    // The status line's slots part, which names the effect in each slot.
    std::string slotNames()
    {
        // Cuts away the front of the line, whose figures are not under test. " fps" is four
        // characters long, so the rest starts right behind it, as in "  0 -  1 Fade".
        const std::string line = statusLineText(0, 1000, 0, &demo.content().timeline());
        return line.substr(line.find(" fps") + 4);
    }

    fs::path folder;
    ComPtr<recording::RecordingDirect3D> direct3d;
    // Members are destroyed in reverse order, so the device outlives the demo and the project
    // declared below it.
    ComPtr<IDirect3DDevice8> device;
    DeviceProfile profile;
    RandomState random { 7 };
    RenderScratch scratch;
    // The script's start commands fill the program's slots.
    ActiveEffectList& slots = theActiveEffectList();
    DemoTimeline demo;
    // Empty until SetUp has a device to give it.
    std::optional<LiveProject> project;
    // The fake counter behind `clock`, in milliseconds.
    std::int64_t ticks = 0;
    DemoClock clock;
    QuietPump pump;
    bool forceRedraw = false;
};

} // namespace

TEST_F(LiveProjectTest, ASavedTimelineIsSwappedInAtTheTimeInPlaySharingTheTextures)
{
    // An assertion and not an expectation, since what follows uses the content that this first
    // build puts in play.
    ASSERT_EQ(project->update(), LiveProject::Update::replaced) << project->error();
    ASSERT_TRUE(demo.loaded());
    // "bar 0:01.500" is one and a half seconds, so 1500 ms.
    EXPECT_EQ(project->compiled().barMs, 1500);
    MainLoop loop = makeLoop();
    ticks = 7000;
    loop.iterate();
    ASSERT_EQ(loop.lastDrawTime(), 7000);
    EXPECT_EQ(slotNames(), "  0 -  1 Fade  2 -  3 -  4 -  5 -  6 -  7 Image");
    // Kept with `skyTexture` as an address to compare with. After the swap neither is
    // dereferenced, as the old content may be gone by then.
    const DemoContent* before = &demo.content();
    const Texture* sky = demo.content().textures().find("sky.png");
    ASSERT_NE(sky, nullptr);
    const IDirect3DTexture8* skyTexture = sky->texture.get();

    // The fade becomes a frame in slot 2.
    write(folder / "timeline.txt",
        "bar 0:01.500\n"
        "0     start Image lead=0 duration=20000 target=0 slot=7 \"sky.png\"\n"
        "0     start Frame lead=0 duration=20000 target=0 slot=2 0xFFFF00FF\n");
    ASSERT_EQ(project->update(), LiveProject::Update::replaced) << project->error();
    // The frame at 7000 has been drawn already, so the loop must be told that the same time now
    // shows something else. The clock is left alone: `ticks` does not move between the two frames.
    loop.timelineReplaced();
    EXPECT_NE(&demo.content(), before);
    EXPECT_EQ(clock.now(), 7000);
    loop.iterate();
    EXPECT_EQ(loop.lastDrawTime(), 7000);
    EXPECT_EQ(slotNames(), "  0 -  1 -  2 Frame  3 -  4 -  5 -  6 -  7 Image");
    // The picture did not change: its texture is the one loaded before.
    ASSERT_NE(demo.content().textures().find("sky.png"), nullptr);
    EXPECT_EQ(demo.content().textures().find("sky.png")->texture.get(), skyTexture);

    // A save that changes nothing the demo is made of builds nothing.
    write(folder / "timeline.txt",
        "# a comment\nbar 0:01.500\n"
        "0     start Image lead=0 duration=20000 target=0 slot=7 \"sky.png\"\n"
        "0     start Frame lead=0 duration=20000 target=0 slot=2 0xFFFF00FF\n");
    const DemoContent* current = &demo.content();
    // The comment line changes the bytes of the file but not what it compiles to, so the content
    // keeps its address.
    EXPECT_EQ(project->update(), LiveProject::Update::unchanged);
    EXPECT_EQ(&demo.content(), current);

    // A changed picture is loaded again.
    write(folder / "data" / "sky.png", png(16));
    ASSERT_EQ(project->update(), LiveProject::Update::replaced) << project->error();
    ASSERT_NE(demo.content().textures().find("sky.png"), nullptr);
    EXPECT_EQ(demo.content().textures().find("sky.png")->width, 16u);
}

TEST_F(LiveProjectTest, ABrokenSaveKeepsTheDemoInPlayAndNamesTheFileAndLine)
{
    ASSERT_EQ(project->update(), LiveProject::Update::replaced) << project->error();
    MainLoop loop = makeLoop();
    ticks = 3000;
    loop.iterate();
    // The build that has to stay in play through all the broken saves below.
    const DemoContent* before = &demo.content();

    const struct {
        const char* file;
        const char* text;
        const char* where; // the start of the message
    } saves[] = {
        { "timeline.txt",
            "bar 0:01.500\n0 start Fade lead=0 duration=100 target=0 slot=1 0x000000 off\n0 strat Fade\n",
            "timeline.txt:3: " },
        // Compiles, but names an effect no factory makes: the line of its record.
        { "timeline.txt",
            "\n0 start Image lead=0 duration=100 target=0 slot=7 \"sky.png\"\n0 start Nothing\n",
            "timeline.txt:3: " },
        { "textures.txt", "texture \"sky.png\" nomip\ntexture \"gone.png\"\n", "textures.txt:2: " },
        { "targets.txt", "letterbox maybe\n", "targets.txt:1: " },
        { "scenes/scenes.txt", "scene \"a.scn\"\nobject x kind=teapot\n", "scenes/scenes.txt:2: " },
    };
    for (const auto& save : saves) {
        SCOPED_TRACE(save.text);
        // A file that is not there reads as an empty string. That is the case for
        // scenes/scenes.txt, which SetUp does not write, and it is why an empty `good` removes the
        // file afterwards instead of writing it back.
        const std::string good = [&] {
            std::ifstream in(folder / save.file);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }();
        write(folder / save.file, save.text);
        EXPECT_EQ(project->update(), LiveProject::Update::failed);
        const std::string& error = project->error();
        EXPECT_NE(error.find((folder / save.where).string()), std::string::npos)
            << error << "\nnot at " << (folder / save.where).string();
        EXPECT_EQ(&demo.content(), before);
        // The loop must go on drawing the old build while the mistake stands. Five saves of 100 ms
        // each take it from 3000 to 3500.
        ticks += 100;
        loop.iterate();
        EXPECT_EQ(loop.lastDrawTime(), ticks);
        // Mended, it builds again and the mistake is gone.
        if (good.empty())
            fs::remove(folder / save.file);
        else
            write(folder / save.file, good);
        // The mended sources match the build still in play, so there is nothing to build, yet the
        // error has to be cleared all the same.
        EXPECT_EQ(project->update(), LiveProject::Update::unchanged);
        EXPECT_TRUE(project->error().empty());
    }
}

TEST_F(LiveProjectTest, AReloadSaysWhatItLoadedAndHowLongItTook)
{
    ASSERT_EQ(project->update(), LiveProject::Update::replaced) << project->error();
    audio::useSilentAudioDriver();
    MusicPlayer music;
    // The session gets a plain pointer to the project inside the optional. Session, music and loop
    // are locals, so they are gone before TearDown resets the project.
    LiveSession session(LiveSession::Setup { DeviceContext { *device, profile }, demo, music, &*project });
    MainLoop loop = makeLoop();
    session.attach(loop);
    ticks = 2000;
    loop.iterate();

    // The saves add up, since no file is put back between them. Each differs from the state last
    // reloaded in one file, so one thing is named each time.
    const struct {
        const char* file;
        std::string text;
        const char* said;
    } saves[] = {
        { "data/sky.png", png(16), "reloaded texture \"sky.png\" in [0-9]+ ms" },
        { "timeline.txt", std::string(timeline) + "100 hide 1\n", "reloaded timeline in [0-9]+ ms" },
        { "targets.txt", "letterbox off\n", "reloaded render targets in [0-9]+ ms" },
    };
    for (const auto& save : saves) {
        write(folder / save.file, save.text);
        session.reloadProject();
        // The time taken varies, so it is matched as digits. regex_match must cover the whole
        // text, so a message naming a second thing as well would fail.
        EXPECT_TRUE(std::regex_match(session.lastReload(), std::regex(save.said))) << session.lastReload();
    }
}
