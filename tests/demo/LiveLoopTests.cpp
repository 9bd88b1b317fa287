// The demo maker's loop, end to end: a start at any time shows the frame a play from
// the start shows there (the sample demo's two-dimensional parts and its scenes, frame
// by frame against a capture from 0), a capture of a part holds the frames of that
// capture, a project folder plays as its packed program does, and mistakes end the
// run with their file and line or a clear message.
#include "TestFiles.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace testfiles;

const fs::path bin = fs::path(MOONQUARRY_BINARY_DIR) / "bin";

fs::path root()
{
    return fs::temp_directory_path() / ("moonquarry_live_" + std::to_string(getpid()));
}

struct Cleanup : ::testing::Environment {
    void TearDown() override { fs::remove_all(root()); }
};
const auto* cleanup = ::testing::AddGlobalTestEnvironment(new Cleanup);

// Runs the player (or a tool) from bin with the output in `log`; its exit status.
int runInBin(const std::string& command, const fs::path& log)
{
    const int status
        = std::system(("cd '" + bin.string() + "' && " + command + " >'" + log.string() + "' 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Same size, and no channel of any pixel further apart than `tolerance`.
::testing::AssertionResult samePicture(const Picture& got, const Picture& want, int tolerance)
{
    if (got.rgb.empty() || got.width != want.width || got.height != want.height)
        return ::testing::AssertionFailure()
            << "sizes " << got.width << "x" << got.height << " and " << want.width << "x" << want.height;
    std::size_t differing = 0, first = 0;
    int worst = 0;
    for (std::size_t i = 0; i < got.rgb.size(); ++i) {
        const int difference = std::abs(int(got.rgb[i]) - int(want.rgb[i]));
        if (difference > tolerance && differing++ == 0)
            first = i / 3;
        worst = std::max(worst, difference);
    }
    if (differing == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
        << differing << " channels differ, by up to " << worst << ", first at pixel "
        << first % std::size_t(got.width) << "," << first / std::size_t(got.width);
}

bool playerBuilt()
{
    return fs::exists(bin / "moonquarry") && fs::exists(bin / "demomake");
}

} // namespace

// The parts of the sample demo whose frames depend on what came before: pictures swapped
// between render targets by retargets (21.5 s), a target cleared each frame under a
// flickering view (34.7 s), the walking figure (53.3 s), the sun and planet drawn into
// target 1 (65.7 s), and target 1 left holding the title drawn before its layer was
// hidden (73.2 s).
TEST(LiveLoop, AStartAtATimeShowsTheFrameAPlayFromTheStartShowsThere)
{
    if (!playerBuilt() || !fs::exists(bin / "sample-demo"))
        GTEST_SKIP() << "the player and the sample demo are needed";
    fs::create_directories(root());
    const fs::path frames = root() / "from-zero";
    const std::string common = "./sample-demo --headless --no-dialog --fps 10 --size 320x180";
    ASSERT_EQ(
        runInBin(common + " --capture '" + frames.string() + "' --end 73300", root() / "capture.log"), 0)
        << read(root() / "capture.log");
    for (const int t : { 21500, 34700, 53300, 65700, 73200 }) {
        SCOPED_TRACE("at " + std::to_string(t) + " ms");
        const fs::path shot = root() / ("start-" + std::to_string(t) + ".png");
        ASSERT_EQ(runInBin(common + " --screenshot '" + shot.string() + "' --start " + std::to_string(t),
                      root() / "shot.log"),
            0)
            << read(root() / "shot.log");
        char name[32];
        std::snprintf(name, sizeof name, "frame_%06d.png", t / 100);
        EXPECT_TRUE(samePicture(load(shot), load(frames / name), 0));
    }

    // A capture of a part: its frames are those of the capture from 0.
    const fs::path part = root() / "part";
    ASSERT_EQ(runInBin(common + " --capture '" + part.string() + "' --start 0:21.500 --end 0:21.800",
                  root() / "part.log"),
        0)
        << read(root() / "part.log");
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame) + " of the part");
        char name[32], fromZero[32];
        std::snprintf(name, sizeof name, "frame_%06d.png", frame);
        std::snprintf(fromZero, sizeof fromZero, "frame_%06d.png", 215 + frame);
        EXPECT_TRUE(samePicture(load(part / name), load(frames / fromZero), 0));
    }
    EXPECT_FALSE(fs::exists(part / "frame_000003.png"));
}

// A small project: colour bars in slot 7 for 3 s, a frame from 1 s, and the bars drawn
// into target 1 and shown through it.
TEST(LiveLoop, AProjectFolderPlaysAsItsPackedProgramAndItsMistakesEndTheRun)
{
    if (!playerBuilt())
        GTEST_SKIP() << "the player and demomake are needed";
    const fs::path project = root() / "project";
    std::vector<unsigned char> bars(32 * 32 * 3);
    for (std::size_t i = 0; i < bars.size(); ++i)
        bars[i] = (i / 3 % 32 < 16) == (i % 3 == 0) ? 255 : 40;
    fs::create_directories(project / "data");
    ASSERT_TRUE(stbi_write_png((project / "data" / "bars.png").c_str(), 32, 32, 3, bars.data(), 32 * 3));
    write(project / "targets.txt", "letterbox on\n");
    write(project / "textures.txt", "texture \"bars.png\" nomip\n");
    write(project / "timeline.txt",
        "bar 0:01.000\n"
        "0     start Image lead=0 duration=3000 target=1 slot=7 \"bars.png\"\n"
        "0     start Image lead=0 duration=3000 target=0 slot=6 \"<Target 1>\"\n"
        "1000  start Frame lead=0 duration=2000 target=0 slot=0 0xFFFF00FF\n");
    const fs::path packed = root() / "packed" / "small-demo";
    ASSERT_EQ(
        runInBin("./demomake '" + project.string() + "' -o '" + packed.string() + "'", root() / "make.log"),
        0)
        << read(root() / "make.log");

    const std::string shot = " --headless --no-dialog --size 320x180 --screenshot ";
    const fs::path fromProject = root() / "project.png", fromPacked = root() / "packed.png";
    ASSERT_EQ(runInBin("./moonquarry --project '" + project.string() + "'" + shot + "'" + fromProject.string()
                      + "' --start 0:01.500",
                  root() / "project.log"),
        0)
        << read(root() / "project.log");
    ASSERT_EQ(runInBin("'" + packed.string() + "'" + shot + "'" + fromPacked.string() + "' --at 1500",
                  root() / "packed.log"),
        0)
        << read(root() / "packed.log");
    const Picture picture = load(fromProject);
    EXPECT_TRUE(samePicture(picture, load(fromPacked), 0));
    // Not a black picture: the magenta frame on the top row (320 x 180 needs no
    // letterbox), the bars through target 1 in the middle.
    ASSERT_EQ(picture.width, 320);
    const auto at = [&](int x, int y) { return &picture.rgb[(std::size_t(y) * 320 + std::size_t(x)) * 3]; };
    EXPECT_EQ(std::vector<int>(at(160, 0), at(160, 0) + 3), (std::vector<int> { 255, 0, 255 }));
    EXPECT_GT(at(160, 90)[0] + at(160, 90)[1] + at(160, 90)[2], 200);

    const struct {
        const char* name;
        std::string arguments;
        std::string says;
    } mistakes[] = {
        { "timeline", "--project '" + (root() / "broken").string() + "'",
            (root() / "broken" / "timeline.txt").string() + ":2: unknown command \"strat\"" },
        { "past the end", "--project '" + project.string() + "' --start 0:04.000",
            "The time 0:04.000 lies past the end of the demo, which ends at 0:03.000" },
        { "project folder", "--project '" + (root() / "nothing").string() + "'",
            (root() / "nothing").string() + ": is not a folder" },
    };
    write(root() / "broken" / "timeline.txt", "bar 0:01.000\n0 strat Image\n");
    for (const auto& mistake : mistakes) {
        SCOPED_TRACE(mistake.name);
        const fs::path log = root() / "mistake.log";
        EXPECT_NE(
            runInBin(
                "./moonquarry " + mistake.arguments + shot + "'" + (root() / "no.png").string() + "'", log),
            0);
        EXPECT_NE(read(log).find(mistake.says), std::string::npos) << read(log);
        EXPECT_FALSE(fs::exists(root() / "no.png"));
    }

    // Watched, a project that does not build yet plays on from where it was asked to
    // start, its mistake on the terminal, waiting for a save that mends it.
    const fs::path log = root() / "watched.log";
    EXPECT_EQ(runInBin("SDL_AUDIODRIVER=dummy ./moonquarry --project '" + (root() / "broken").string()
                      + "' --watch --headless --no-dialog --start 5000 --end 5300",
                  log),
        0)
        << read(log);
    EXPECT_NE(read(log).find((root() / "broken" / "timeline.txt").string() + ":2: "), std::string::npos)
        << read(log);
}

// Watched, a saved picture is loaded again while the project plays, and the terminal
// says so: only that texture, and how long it took.
TEST(LiveLoop, AWatchedProjectLoadsASavedPictureAgainAndSaysSo)
{
    if (!playerBuilt())
        GTEST_SKIP() << "the player is needed";
    const fs::path project = root() / "watched";
    std::vector<unsigned char> pixels(16 * 16 * 3, 90);
    fs::create_directories(project / "data");
    ASSERT_TRUE(stbi_write_png((project / "data" / "bars.png").c_str(), 16, 16, 3, pixels.data(), 16 * 3));
    write(project / "textures.txt", "texture \"bars.png\" nomip\n");
    write(project / "timeline.txt", "0 start Image lead=0 duration=4000 target=0 slot=7 \"bars.png\"\n");
    const fs::path log = root() / "watched-play.log";
    fs::remove(log);
    int status = -1;
    std::thread player([&] {
        status = runInBin("SDL_AUDIODRIVER=dummy ./moonquarry --project '" + project.string()
                + "' --watch --headless --no-dialog --verbose --size 160x90 --end 3900",
            log);
    });
    // Playing once the start-up report is complete (and the watch set up just after it);
    // then the picture is saved.
    for (int i = 0; i < 500 && read(log).find("  Total") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::fill(pixels.begin(), pixels.end(), 200);
    EXPECT_TRUE(stbi_write_png((project / "data" / "bars.png").c_str(), 16, 16, 3, pixels.data(), 16 * 3));
    player.join();
    EXPECT_EQ(status, 0) << read(log);
    EXPECT_NE(read(log).find("moonquarry: reloaded texture \"bars.png\" in "), std::string::npos)
        << read(log);
}
