// Reloads of a project on a headless OpenGL device: each kind of saved change loads
// what it changed and nothing else (the creations of a recording device playing the
// same project are counted), says so, keeps the scene it did not touch, and the frame
// shown after it is, pixel for pixel, the one a fresh start of the saved project shows
// at that time.
#include "app/DemoTimeline.h"
#include "app/MainLoop.h"
#include "app/project/LiveProject.h"
#include "effects/ActiveEffectList.h"
#include "gfx/ComPtr.h"
#include "gfx/PresentParameters.h"
#include "gfx/gl/GlDevice.h"
#include "gfx/gl/GlDeviceOptions.h"
#include "gfx/recording/RecordingDevice.h"
#include "gfx/recording/RecordingDirect3D.h"
#include "gpu/StateBlock.h"
#include "render/RenderScratch.h"
#include "scene/RandomState.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Truncates and rewrites the file and closes it before returning, so the next update() sees all of
// it. The folders data/ and scenes/ are made on the way.
void write(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Encodes a square of one colour in memory. A save with another colour at the same side changes
// the picture but not its size.
std::string png(int side, unsigned char r, unsigned char g, unsigned char b)
{
    std::string bytes;
    std::vector<unsigned char> pixels;
    for (int i = 0; i < side * side; ++i)
        pixels.insert(pixels.end(), { r, g, b });
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            static_cast<std::string*>(context)->append(static_cast<const char*>(data), std::size_t(size));
        },
        &bytes, side, side, 3, pixels.data(), side * 3);
    return bytes;
}

// Never delivers a message and never blocks, so a frame depends on `ticks` and the project alone.
class QuietPump final : public MessagePump {
public:
    bool peek(MSG&) override { return false; }
    void dispatch(const MSG&) override { }
    void postQuit() override { }
    void waitMessage() override { }
    void sleep(DWORD) override { }
};

// The device's creations that loading makes.
const char* const creations[]
    = { "CreateTexture", "CreateVertexBuffer", "CreateIndexBuffer", "CreateDepthStencilSurface" };

// A sky picture under a scene of a textured ball and box, drawn into target 1 and
// shown through it, with a frame over everything.
const char* const timelineText = "0  start Image lead=0 duration=20000 target=0 slot=7 \"sky.png\"\n"
                                 "0  start Scene lead=0 duration=20000 target=1 slot=6 \"a.scn\" 0\n"
                                 "0  start Image lead=0 duration=20000 target=0 slot=5 \"<Target 1>\"\n"
                                 "0  start Frame lead=0 duration=20000 target=0 slot=1 0xFFFF00FF\n";
// The timeline shows a.scn only. No line of it names b.scn, which is there to be the scene that
// every save leaves alone. The two objects of a.scn share one material and one picture but have a
// geometry each, so a change to one geometry can be told from a reload of both.
const char* const scenesText = "scene \"a.scn\" background=0xFF102030 ambient=0xFF606060\n"
                               "material Glow texture=glow.png diffuse=255,255,255 ambient=200,200,200\n"
                               "geometry ball.geo sphere 1.5 8 12\n"
                               "geometry box.geo box 1 1 1\n"
                               "object ball kind=mesh geometry=ball.geo material=Glow\n"
                               "  rotation 0 0,0,0\n"
                               "  rotation 4000 0,6.2831853,0\n"
                               "object box kind=mesh geometry=box.geo material=Glow position=2.5,0,0\n"
                               "object eye kind=camera position=0,1,-8 target=ball fov=0.8 far=60\n"
                               "object lamp kind=point position=4,6,-3 colour=1,1,1\n"
                               "scene \"b.scn\" background=0xFF000000\n"
                               "geometry cube.geo box 2 2 2\n"
                               "object cube kind=mesh geometry=cube.geo\n"
                               "object eye kind=camera position=0,0,-6 target=cube\n";

// A project played on one device, built from its folder.
struct Player {
    // Members are initialised in the order they are declared, not in the order written here. The
    // project takes references to `random`, `scratch`, `slots` and `demo`, and the loop takes
    // `demo` and `forceRedraw`, so those must stay declared above their users.
    Player(const fs::path& folder, const DeviceContext& context, DemoClock& clock, QuietPump& pump,
        D3DPRESENT_PARAMETERS parameters)
        : project({ folder, {}, {} },
            DemoSurroundings { context, random, scratch, slots, TimelineCatchUp {} }, demo)
        , loop(clock, pump, demo, &context.device, parameters, forceRedraw, hooks())
    {
    }
    // Called while the constructor is still running, which is fine because the lambda only stores
    // `this` and uses `demo` later, when a frame begins. It also ties the player to its address,
    // so players are held by unique_ptr and not moved.
    FrameHooks hooks()
    {
        FrameHooks h;
        h.beginFrame = [this] { demo.beginFrame(); };
        return h;
    }
    // A fixed seed, so that two players started alike draw alike.
    RandomState random { 3 };
    RenderScratch scratch;
    // The script's start commands fill the program's slots.
    ActiveEffectList& slots = theActiveEffectList();
    DemoTimeline demo;
    LiveProject project;
    bool forceRedraw = false;
    MainLoop loop;
};

// Keeps one project folder and two devices: the OpenGL one gives the pixels, the recording one
// gives the number of creations. Players on either device build from the same files and share the
// clock.
class LiveReloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before Direct3D is created; the device below is made without a window.
        gl::setHeadless(true);
        direct3d.attach(Direct3DCreate8(D3D_SDK_VERSION));
        ASSERT_TRUE(direct3d);
        D3DCAPS8 caps {};
        direct3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps);
        profile = DeviceProfile(caps);
        profile.presentParameters = windowedPresentParameters(160, 120);
        // A copy for CreateDevice to write to, so that the profile keeps the parameters as they
        // were asked for.
        D3DPRESENT_PARAMETERS parameters = profile.presentParameters;
        ASSERT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                      &parameters, device.addressOf()),
            D3D_OK);

        folder = fs::temp_directory_path() / ("mq-reload-" + std::to_string(getpid()));
        fs::remove_all(folder);
        write(folder / "timeline.txt", timelineText);
        write(folder / "targets.txt", "target 1 256\n");
        write(folder / "textures.txt", "texture \"sky.png\" nomip\ntexture \"glow.png\"\n");
        write(folder / "data" / "sky.png", png(8, 40, 90, 200));
        write(folder / "data" / "glow.png", png(16, 250, 200, 60));
        write(folder / "scenes" / "scenes.txt", scenesText);
        clock.setCounter(DemoClock::Counter { [this] { return ticks; }, [] { return std::int64_t(1000); } });
        clock.start();

        // The same project on a recording device, which counts what loading creates.
        recordingDirect3d = recording::createRecordingDirect3D();
        D3DPRESENT_PARAMETERS recorded = profile.presentParameters;
        recordingProfile.presentParameters = recorded;
        IDirect3DDevice8* created = nullptr;
        ASSERT_EQ(recordingDirect3d->CreateDevice(
                      0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &recorded, &created),
            D3D_OK);
        recordingDevice.attach(created);
    }
    void TearDown() override
    {
        // The players are locals of the test and are gone by now, while the slot list belongs to
        // the whole program. It is emptied, and the state blocks are released, before the
        // fixture's devices go.
        theActiveEffectList().reset();
        fs::remove_all(folder);
        StateBlockRegistry::instance().releaseAll();
    }

    // Builds a new player from whatever the folder holds at the moment of the call. After a save
    // this is the fresh start that the reloaded player is measured against.
    std::unique_ptr<Player> start()
    {
        auto player = std::make_unique<Player>(
            folder, DeviceContext { *device, profile }, clock, pump, profile.presentParameters);
        EXPECT_EQ(player->project.update(), LiveProject::Update::replaced) << player->project.error();
        return player;
    }
    // The picture of the frame the player draws next.
    std::vector<std::uint8_t> frame(Player& player)
    {
        // Players take turns on one device and one slot list, so this player's content is put in
        // place before it draws.
        player.demo.content().install();
        // Asks for a frame even when the clock has not moved since this player last drew.
        player.loop.timelineReplaced();
        player.loop.iterate();
        std::vector<std::uint8_t> pixels;
        UINT width = 0, height = 0;
        EXPECT_TRUE(gl::readBackBuffer(device.get(), pixels, width, height));
        // Takes the effects out of the shared slots again, so that the next player does not find
        // those of a player that may have been destroyed.
        player.demo.content().timeline().leaveSlots();
        return pixels;
    }
    // This player is never drawn. It only updates, so that its log holds what loading creates.
    std::unique_ptr<Player> startCounting()
    {
        auto player = std::make_unique<Player>(folder, DeviceContext { *recordingDevice, recordingProfile },
            clock, pump, recordingProfile.presentParameters);
        EXPECT_EQ(player->project.update(), LiveProject::Update::replaced) << player->project.error();
        return player;
    }
    // What the recording device was asked to create by an update of the player.
    std::map<std::string, int> made(Player& player)
    {
        // The cast holds because recordingDevice was created by the recording Direct3D.
        auto& log = static_cast<recording::RecordingDevice*>(recordingDevice.get())->log();
        // Drops the creations of earlier builds, so that the counts are those of this one update.
        log.clear();
        EXPECT_EQ(player.project.update(), LiveProject::Update::replaced) << player.project.error();
        std::map<std::string, int> made;
        // Names with a count of zero get no entry. An update that creates nothing then gives an
        // empty map, which equals the {} in the table of saves.
        for (const char* name : creations)
            if (const std::size_t n = log.count(name))
                made[name] = int(n);
        return made;
    }

    ComPtr<IDirect3D8> direct3d;
    DeviceProfile profile;
    ComPtr<IDirect3DDevice8> device;
    ComPtr<recording::RecordingDirect3D> recordingDirect3d;
    ComPtr<IDirect3DDevice8> recordingDevice;
    DeviceProfile recordingProfile;
    fs::path folder;
    // The clock starts at this value, so demo time counts from it: the first frames are at 0, the
    // one after the first save is at 700 and the one after the sixth is at 4200.
    std::int64_t ticks = 2500;
    DemoClock clock;
    QuietPump pump;
};

// Changes the first occurrence of `from`, which must be in the text: if find() fails, replace()
// throws std::out_of_range, so a changed constant cannot make a save that changes nothing
// unnoticed.
std::string replaced(const std::string& text, const std::string& from, const std::string& to)
{
    std::string out = text;
    out.replace(out.find(from), from.size(), to);
    return out;
}

} // namespace

TEST_F(LiveReloadTest, EachSavedChangeLoadsWhatItChangedAndShowsTheFrameOfAFreshStart)
{
    ASSERT_TRUE(device);
    auto live = start();
    auto counting = startCounting();
    const std::vector<std::uint8_t> first = frame(*live);
    // The ground for the comparisons below: if two fresh starts differed, a difference after a
    // reload would prove nothing. The second player lives until the end of this statement.
    ASSERT_TRUE(first == frame(*start())) << "two fresh starts show one frame";
    // Compared by address after each save: a scene built again would be another object.
    const Scene* untouched = live->demo.content().scenes().find("b.scn");
    ASSERT_NE(untouched, nullptr);

    // Each save of the scene text changes one thing more.
    const std::string moved = replaced(scenesText, "position=2.5,0,0", "position=-2.5,0.5,0");
    // Each text is made from the one before. Made from scenesText again, it would also undo the
    // previous change, and one save would carry two.
    const std::string green = replaced(moved, "diffuse=255,255,255", "diffuse=90,255,90");
    const std::string taller = replaced(green, "box 1 1 1", "box 1 2 1");
    // A picture compiles no text. Object and material changes compile one but create nothing on
    // the device. The new box needs one vertex and one index buffer, so the ball keeps its own,
    // and the smaller target needs one texture and one depth surface.
    const struct {
        const char* what;
        const char* file;
        std::string text;
        std::map<std::string, int> made; // what the device creates for it
        const char* reloaded;
        std::size_t textsCompiled;
    } saves[] = {
        { "a picture", "data/glow.png", png(16, 60, 250, 120), { { "CreateTexture", 1 } },
            "texture \"glow.png\"", 0 },
        { "a timeline line", "timeline.txt", replaced(timelineText, "0xFFFF00FF", "0xFF00FFFF"), {},
            "timeline", 1 },
        { "an object of a scene", "scenes/scenes.txt", moved, {}, "scene \"a.scn\"", 1 },
        { "a material", "scenes/scenes.txt", green, {}, "scene \"a.scn\"", 1 },
        { "a geometry", "scenes/scenes.txt", taller,
            { { "CreateVertexBuffer", 1 }, { "CreateIndexBuffer", 1 } }, "geometry \"box.geo\"", 1 },
        { "the render targets", "targets.txt", "target 1 128\n",
            { { "CreateTexture", 1 }, { "CreateDepthStencilSurface", 1 } }, "render targets", 1 },
    };
    for (const auto& save : saves) {
        SCOPED_TRACE(save.what);
        write(folder / save.file, save.text);
        // The cache counts over its whole life, so the compilations of one save are a difference.
        // It has to be read before made(), which does the update.
        const std::size_t compiledBefore = counting->project.cache().textsCompiled();
        EXPECT_EQ(made(*counting), save.made);
        EXPECT_EQ(counting->project.cache().textsCompiled() - compiledBefore, save.textsCompiled);
        EXPECT_EQ(counting->project.reloaded(), save.reloaded);
        // The playing project reads the same save by itself; the update of the counting one does
        // not reach it.
        ASSERT_EQ(live->project.update(), LiveProject::Update::replaced) << live->project.error();
        EXPECT_EQ(live->project.reloaded(), save.reloaded);
        EXPECT_EQ(live->demo.content().scenes().find("b.scn"), untouched);
        ticks += 700;
        const std::vector<std::uint8_t> shown = frame(*live);
        EXPECT_NE(shown, first) << "the change shows";

        // `ticks` stands still between the two frames, and building takes no demo time, so both
        // show the same moment.
        const std::vector<std::uint8_t> fresh = frame(*start());
        // Compared with == and not EXPECT_EQ, so that a failure does not print two whole pictures.
        EXPECT_TRUE(shown == fresh) << "the frame after the reload is a fresh start's";
    }
}
