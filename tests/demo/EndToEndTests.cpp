// End to end: a small demo project is built with demomake (demoscript and
// demopack underneath), the packed program runs headless, and its screenshots
// show what the timeline says. The sample demo is captured to a video whose
// length, sound and pictures follow its timeline.
#include "MediaProbe.h"
#include "TestFiles.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using namespace testfiles;

const fs::path bin = fs::path(MOONQUARRY_BINARY_DIR) / "bin";

fs::path root()
{
    return fs::temp_directory_path() / ("moonquarry_e2e_" + std::to_string(getpid()));
}

struct Cleanup : ::testing::Environment {
    void TearDown() override { fs::remove_all(root()); }
};
const auto* cleanup = ::testing::AddGlobalTestEnvironment(new Cleanup);

int run(const std::string& command, const fs::path& log)
{
    return std::system((command + " >'" + log.string() + "' 2>&1").c_str());
}

::testing::AssertionResult near(std::array<int, 3> got, std::array<int, 3> want, int tolerance)
{
    for (int i = 0; i < 3; ++i)
        if (std::abs(got[i] - want[i]) > tolerance)
            return ::testing::AssertionFailure()
                << "got (" << got[0] << "," << got[1] << "," << got[2] << "), want (" << want[0] << ","
                << want[1] << "," << want[2] << ")";
    return ::testing::AssertionSuccess();
}

bool toolsBuilt()
{
    return fs::exists(bin / "demopack") && fs::exists(bin / "demoscript") && fs::exists(bin / "moonquarry");
}

// The four colour bars of the test picture and of the sample's bars.png.
const std::array<std::array<int, 3>, 4> barColours
    = { { { 255, 0, 0 }, { 0, 255, 0 }, { 0, 0, 255 }, { 255, 255, 255 } } };

// Builds a small project with demomake: bars for 3 s under a black fade rising
// over 2 s, and a magenta frame from 1 s, hidden at 2 s. Returns the program.
fs::path buildSmallProject()
{
    const fs::path project = root() / "project";
    const fs::path out = root() / "out" / "e2e-demo";
    if (fs::exists(out))
        return out;
    // 4 flat bars, 64 x 64 (square, as textures must be).
    std::vector<unsigned char> bars(64 * 64 * 3);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            for (int c = 0; c < 3; ++c)
                bars[(y * 64 + x) * 3 + c] = std::uint8_t(barColours[std::size_t(x / 16)][std::size_t(c)]);
    fs::create_directories(project / "data");
    EXPECT_TRUE(stbi_write_png((project / "data" / "bars.png").c_str(), 64, 64, 3, bars.data(), 64 * 3));
    write(project / "targets.txt", "letterbox on\n");
    write(project / "textures.txt", "texture \"bars.png\" nomip format=argb\n");
    // Slot 7: the bars for 3 s. Slot 1: a black fade rising over 2 s. Slot 0
    // (on top): a magenta frame from 1 s, hidden at 2 s.
    write(project / "timeline.txt",
        "0     start Image lead=0 duration=3000 target=0 slot=7 \"bars.png\"\n"
        "0     start Fade  lead=0 duration=2000 target=0 slot=1 0x000000 off\n"
        "1000  start Frame lead=0 duration=2000 target=0 slot=0 0xFFFF00FF\n"
        "2000  hide 0\n");
    EXPECT_EQ(
        run("'" + (bin / "demomake").string() + "' '" + project.string() + "' -o '" + out.string() + "'",
            root() / "demomake.log"),
        0)
        << read(root() / "demomake.log");
    return out;
}

} // namespace

TEST(EndToEnd, SmallProjectScreenshotsFollowItsTimeline)
{
    if (!toolsBuilt())
        GTEST_SKIP() << "demopack, demoscript and the player are needed";
    const fs::path out = buildSmallProject();
    ASSERT_FALSE(::testing::Test::HasFailure());

    // 1024 x 768 with the 16:9 letterbox: the picture is rows 96 to 671.
    const int w = 1024, h = 768, top = 96, bottom = 671;
    for (const int t : { 500, 1500, 2500 }) {
        const fs::path shot = root() / ("shot-" + std::to_string(t) + ".png");
        const fs::path log = root() / "player.log";
        ASSERT_EQ(run("cd '" + out.parent_path().string()
                          + "' && ./e2e-demo --headless --no-dialog --size 1024x768 --screenshot '"
                          + shot.string() + "' --at " + std::to_string(t),
                      log),
            0)
            << read(log);
        const Picture p = load(shot);
        ASSERT_EQ(p.width, w) << t;
        ASSERT_EQ(p.height, h) << t;
        SCOPED_TRACE("at " + std::to_string(t) + " ms");

        // Letterbox bars: black.
        for (int y : { 0, 50, top - 1, bottom + 1, 720, h - 1 })
            for (int x : { 0, 300, 1023 })
                EXPECT_TRUE(near(p.at(x, y), { 0, 0, 0 }, 2)) << "bar pixel " << x << "," << y;

        // The fade's alpha at t: t * 255 / 2000 (truncated); gone from 2000 on.
        const int alpha = t < 2000 ? t * 255 / 2000 : 0;
        for (int i = 0; i < 4; ++i) {
            std::array<int, 3> want;
            for (int c = 0; c < 3; ++c)
                want[std::size_t(c)] = barColours[std::size_t(i)][std::size_t(c)] * (255 - alpha) / 255;
            EXPECT_TRUE(near(p.at(i * 256 + 128, 384), want, 4)) << "bar " << i;
        }

        // The frame: from 1000 to 2000 on the picture's edge rows and columns.
        const bool frame = t >= 1000 && t < 2000;
        for (auto [x, y] : { std::pair { 512, top }, std::pair { 512, bottom }, std::pair { 0, 384 },
                 std::pair { w - 1, 384 } }) {
            if (frame)
                EXPECT_TRUE(near(p.at(x, y), { 255, 0, 255 }, 2)) << "frame pixel " << x << "," << y;
            else
                EXPECT_FALSE(near(p.at(x, y), { 255, 0, 255 }, 40)) << "no frame at " << x << "," << y;
        }
        // One pixel thick.
        EXPECT_FALSE(near(p.at(512, top + 2), { 255, 0, 255 }, 40));
    }
}

TEST(EndToEnd, DebugLinesOnlyWhenAskedFor)
{
    // By default a run says only what a user must know (here, the screenshot it wrote);
    // --verbose or MOONQUARRY_VERBOSE adds the debug lines, the start-up stages first.
    if (!toolsBuilt())
        GTEST_SKIP() << "demopack, demoscript and the player are needed";
    const fs::path out = buildSmallProject();
    ASSERT_FALSE(::testing::Test::HasFailure());
    const fs::path shot = root() / "verbose.png", log = root() / "verbose.log";
    const struct {
        const char* environment;
        const char* option;
        bool debugLines;
    } cases[] = {
        { "", "", false },
        { "MOONQUARRY_VERBOSE=0", "", false },
        { "", "--verbose", true },
        { "MOONQUARRY_VERBOSE=1", "", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.environment) + " " + c.option);
        ASSERT_EQ(run("cd '" + out.parent_path().string() + "' && env -u MOONQUARRY_VERBOSE " + c.environment
                          + " ./e2e-demo --headless --no-dialog --size 320x240 " + c.option
                          + " --screenshot '" + shot.string() + "' --at 500",
                      log),
            0)
            << read(log);
        const std::string said = read(log);
        EXPECT_NE(said.find("Screenshot at 500 ms written to " + shot.string()), std::string::npos) << said;
        EXPECT_EQ(said.find("Moonquarry: Init stage 1/4 - Decompressing archive\r\n") != std::string::npos,
            c.debugLines)
            << said;
        if (!c.debugLines) {
            EXPECT_EQ(said.find("Moonquarry:"), std::string::npos) << said;
        }
    }
}

TEST(EndToEnd, CaptureThroughSimulatedDeviceLossesKeepsEveryFrame)
{
    if (!toolsBuilt())
        GTEST_SKIP() << "demopack, demoscript and the player are needed";
    const fs::path out = buildSmallProject();
    ASSERT_FALSE(::testing::Test::HasFailure());
    // Lost for a few frames after every 5th frame: the device is reset again and
    // again, and the frames it could not draw hold the last picture.
    const fs::path frames = root() / "frames";
    const fs::path log = root() / "capture.log";
    ASSERT_EQ(run("cd '" + out.parent_path().string()
                      + "' && timeout -s KILL 60 ./e2e-demo --headless --no-dialog --size 320x240 --fps 10"
                      + " --simulate-device-loss 5 --capture '" + frames.string() + "'",
                  log),
        0)
        << read(log);

    // 3 s at 10 frames per second.
    std::vector<Picture> pictures;
    for (int n = 0;; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%06d.png", n);
        if (!fs::exists(frames / name))
            break;
        pictures.push_back(load(frames / name));
    }
    ASSERT_EQ(pictures.size(), 30u) << read(log);

    // The fade darkens the picture in every frame before 2 s, so a frame equal to
    // the one before it is one a lost device did not draw.
    int held = 0;
    for (std::size_t n = 1; n < 20; ++n)
        held += pictures[n].rgb == pictures[n - 1].rgb;
    EXPECT_GT(held, 0);
    EXPECT_LT(held, 19);

    // After the resets the render targets are back: bars at full colour, the
    // letterbox black (320 x 240 with the 16:9 letterbox: rows 30 to 209).
    for (std::size_t n = 20; n < pictures.size(); ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(near(pictures[n].at(i * 80 + 40, 120), barColours[std::size_t(i)], 4)) << "bar " << i;
        EXPECT_TRUE(near(pictures[n].at(160, 10), { 0, 0, 0 }, 2));
    }
}

// A simulated loss counts the demo's frames from its first: the frames the loading
// screen presented do not make the device lost at the start, so the first frame of a
// capture shows the demo, not the black of a frame never drawn.
TEST(EndToEnd, SimulatedDeviceLossSparesTheFirstFrame)
{
    if (!toolsBuilt())
        GTEST_SKIP() << "demopack, demoscript and the player are needed";
    const fs::path out = buildSmallProject();
    ASSERT_FALSE(::testing::Test::HasFailure());
    for (const int every : { 2, 3, 4 }) {
        SCOPED_TRACE("lost every " + std::to_string(every) + " frames");
        const fs::path frames = root() / ("first-frames-" + std::to_string(every));
        const fs::path log = root() / "first-frames.log";
        ASSERT_EQ(
            run("cd '" + out.parent_path().string()
                    + "' && timeout -s KILL 60 ./e2e-demo --headless --no-dialog --size 320x240 --fps 10"
                    + " --end 300 --simulate-device-loss " + std::to_string(every) + " --capture '"
                    + frames.string() + "'",
                log),
            0)
            << read(log);
        // Frame 0, at 0 ms: the bars, not yet darkened by the fade.
        const Picture first = load(frames / "frame_000000.png");
        ASSERT_EQ(first.width, 320) << read(log);
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(near(first.at(i * 80 + 40, 120), barColours[std::size_t(i)], 4)) << "bar " << i;
    }
}

// A benchmark through device losses counts the frames the lost device could not
// draw as passed time, so it reaches the timeline's end and reports.
TEST(EndToEnd, BenchmarkThroughSimulatedDeviceLossesReachesTheEnd)
{
    if (!toolsBuilt())
        GTEST_SKIP() << "demopack, demoscript and the player are needed";
    const fs::path out = buildSmallProject();
    ASSERT_FALSE(::testing::Test::HasFailure());
    const fs::path log = root() / "benchmark.log";
    ASSERT_EQ(run("cd '" + out.parent_path().string()
                      + "' && timeout -s KILL 60 ./e2e-demo --headless --no-dialog --size 320x240 --benchmark"
                      + " --simulate-device-loss 5",
                  log),
        0)
        << read(log);
    const std::string text = read(log);
    EXPECT_NE(text.find("Frames: "), std::string::npos) << text;
    EXPECT_NE(text.find("Slowest frame at"), std::string::npos) << text;
}

TEST(EndToEnd, SampleDemoCaptureHasTheDemosLengthMusicAndPictures)
{
    const fs::path demo = bin / "sample-demo";
    if (!toolsBuilt() || !fs::exists(demo))
        GTEST_SKIP() << "the sample demo is built once demopack and demoscript exist";
    // Each test may run in a process of its own: make the scratch folder here too.
    fs::create_directories(root());
    const fs::path video = root() / "sample.mp4";
    const fs::path log = root() / "capture.log";
    // Small and at 10 frames per second: the whole demo, quickly.
    ASSERT_EQ(run("cd '" + bin.string() + "' && ./sample-demo --headless --no-dialog --capture '"
                      + video.string() + "' --fps 10 --size 512x384",
                  log),
        0)
        << read(log);
    // Frames: 36.5 s (bars.png on top, no fade), 1.0 s (the sky under a fade-in
    // from black: alpha (4000 - 1000) * 255 / 4000 = 191), 5.0 s (the sky alone),
    // 71.9 s (the fade to black that ends the first part, alpha 3900 * 255 / 4000 = 248).
    const MediaProbe probe = MediaProbe::read(video, { 365, 10, 50, 719 }, 8.0, 70.0);
    ASSERT_TRUE(probe.ok);
    EXPECT_EQ(probe.videoCodec, "h264");
    EXPECT_EQ(probe.audioCodec, "aac");
    // 120 s at 10 fps; the frame at 120.0 s, drawn once every effect has
    // expired and before the player quits, may be the last one.
    EXPECT_GE(probe.videoFrames, 1200);
    EXPECT_LE(probe.videoFrames, 1201);
    EXPECT_NEAR(probe.audioSeconds, 120.0, 0.1) << "the whole music, cut at the demo's end";
    EXPECT_GT(probe.audioRms, 0.1) << "the music is in the video";

    // 512 x 384 letterboxed: the picture is rows 48 to 335.
    const ProbedPicture& bars = probe.pictures[0];
    ASSERT_EQ(bars.width, 512);
    for (int y : { 5, 40, 345, 380 })
        EXPECT_TRUE(near({ bars.at(256, y)[0], bars.at(256, y)[1], bars.at(256, y)[2] }, { 0, 0, 0 }, 6))
            << y;
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t* px = bars.at(i * 128 + 64, 192);
        EXPECT_TRUE(near({ px[0], px[1], px[2] }, barColours[std::size_t(i)], 12)) << "bar " << i;
    }
    // The fade-in: the sky at a quarter of its brightness ((255 - 191) / 255).
    const std::uint8_t* faded = probe.pictures[1].at(100, 226);
    const std::uint8_t* sky = probe.pictures[2].at(100, 226);
    EXPECT_GT(sky[0] + sky[1] + sky[2], 250) << "a bright part of the sky";
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(faded[c], sky[c] * (255 - 191) / 255, 12) << "channel " << c;
    const std::uint8_t* last = probe.pictures[3].at(256, 192);
    EXPECT_LT(last[0] + last[1] + last[2], 3 * 12);
}

TEST(EndToEnd, FailedWritesStopTheRunNamingTheFile)
{
    if (!toolsBuilt())
        GTEST_SKIP() << "demopack, demoscript and the player are needed";
    const fs::path out = buildSmallProject();
    ASSERT_FALSE(::testing::Test::HasFailure());
    // A capture folder whose first frame file leads to a full device.
    const fs::path fullFrames = root() / "full-frames";
    fs::create_directories(fullFrames);
    fs::remove(fullFrames / "frame_000000.png");
    fs::create_symlink("/dev/full", fullFrames / "frame_000000.png");
    // A video on a disk with hardly any room: the file size limit stands in for it.
    const fs::path video = root() / "limited" / "capture.mp4";
    write(video, "the previous capture");
    struct Case {
        const char* name;
        std::string prefix; // shell commands before the player
        std::string options;
        std::string named; // the file the message must name
    };
    const Case cases[] = {
        { "screenshot to a full device", "", "--screenshot /dev/full --at 500", "/dev/full" },
        { "screenshot into a missing folder", "",
            "--screenshot '" + (root() / "missing" / "shot.png").string() + "' --at 500",
            (root() / "missing" / "shot.png").string() },
        { "frames to a full device", "", "--capture '" + fullFrames.string() + "'",
            (fullFrames / "frame_000000.png").string() },
        { "video beyond the room left", "ulimit -f 16 && trap '' XFSZ && ",
            "--capture '" + video.string() + "'", video.string() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path log = root() / "failed-write.log";
        const int status = run(c.prefix + "cd '" + out.parent_path().string()
                + "' && timeout -s KILL 60 ./e2e-demo --headless --no-dialog --size 320x240 --fps 10 "
                + c.options,
            log);
        const std::string text = read(log);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << text;
        EXPECT_NE(text.find(c.named), std::string::npos) << text;
        EXPECT_EQ(text.find(" written"), std::string::npos) << text;
    }
    // The failed capture took nothing from the video that was there, and left no part of itself.
    EXPECT_EQ(read(video), "the previous capture");
    EXPECT_EQ(std::distance(fs::directory_iterator(video.parent_path()), fs::directory_iterator()), 1);
}

// Ctrl+C, a termination request and a closed terminal all end a capture the same way:
// the video that was there stays, the partial one beside it is complete in itself,
// and the status is the one a shell gives for the signal.
TEST(EndToEnd, InterruptedCaptureKeepsThePreviousVideoAndSaysWhereThePartialOneIs)
{
    const fs::path demo = bin / "sample-demo";
    if (!toolsBuilt() || !fs::exists(demo))
        GTEST_SKIP() << "the sample demo is built once demopack and demoscript exist";
    for (const auto& [signal, status] :
        { std::pair { SIGINT, 130 }, std::pair { SIGTERM, 143 }, std::pair { SIGHUP, 129 } }) {
        SCOPED_TRACE("signal " + std::to_string(signal));
        const fs::path folder = root() / "interrupted";
        fs::remove_all(folder);
        const fs::path video = folder / "sample.mp4";
        write(video, "the previous capture");
        const fs::path log = root() / "interrupted.log";
        const std::string command = "cd '" + bin.string()
            + "' && exec ./sample-demo --headless --no-dialog --capture '" + video.string()
            + "' --fps 10 --size 320x240 >'" + log.string() + "' 2>&1";
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // The signal comes once the capture has written some frames.
        auto partialFiles = [&] {
            std::vector<fs::path> found;
            for (const auto& entry : fs::directory_iterator(folder))
                if (entry.path() != video)
                    found.push_back(entry.path());
            return found;
        };
        for (int waited = 0; waited < 600; ++waited) {
            const auto partial = partialFiles();
            if (!partial.empty() && fs::file_size(partial[0]) > 20000)
                break;
            usleep(100000);
        }
        kill(child, signal);
        int exitStatus = 0;
        ASSERT_EQ(waitpid(child, &exitStatus, 0), child);
        const std::string text = read(log);
        ASSERT_TRUE(WIFEXITED(exitStatus)) << text;
        EXPECT_EQ(WEXITSTATUS(exitStatus), status) << text;
        EXPECT_EQ(read(video), "the previous capture");
        const auto partial = partialFiles();
        ASSERT_EQ(partial.size(), 1u) << text;
        EXPECT_NE(text.find("the partial capture is in " + partial[0].string()), std::string::npos) << text;
        EXPECT_EQ(text.find("Capture written"), std::string::npos) << text;
        // What was captured before the interruption is a complete video of its own.
        const MediaProbe probe = MediaProbe::read(partial[0], {}, 1.0, 70.0);
        ASSERT_TRUE(probe.ok);
        EXPECT_GT(probe.videoFrames, 0);
        EXPECT_LT(probe.videoFrames, 720);
    }
}

// A library under the FMOD module's name beside the program is code that runs as the
// viewer: runs whose music is not heard (screenshots, benchmarks, captures) never load
// it.
TEST(EndToEnd, RunsWithoutSoundLoadNoModuleBesideTheProgram)
{
    if (!toolsBuilt())
        GTEST_SKIP() << "demopack, demoscript and the player are needed";
    const fs::path out = buildSmallProject();
    ASSERT_FALSE(::testing::Test::HasFailure());
    const fs::path folder = root() / "planted";
    fs::create_directories(folder);
    fs::copy_file(out, folder / "e2e-demo", fs::copy_options::overwrite_existing);
    fs::copy_file(fs::path(MOONQUARRY_BINARY_DIR) / "lib" / "libmoonquarry-planted.so",
        folder / "libfmod-3.75.so", fs::copy_options::overwrite_existing);
    const fs::path mark = root() / "planted-mark";
    for (const std::string& options : { "--screenshot '" + (root() / "planted.png").string() + "' --at 500",
             std::string("--benchmark --end 200"),
             "--capture '" + (root() / "planted-frames").string() + "' --end 200" }) {
        SCOPED_TRACE(options);
        fs::remove(mark);
        const fs::path log = root() / "planted.log";
        EXPECT_EQ(run("cd '" + folder.string() + "' && MOONQUARRY_PLANTED_MARK='" + mark.string()
                          + "' timeout -s KILL 60 ./e2e-demo --headless --no-dialog --size 320x240 --fps 10 "
                          + options,
                      log),
            0)
            << read(log);
        EXPECT_FALSE(fs::exists(mark)) << "the planted library ran";
    }
}

// A packed program reads its data from itself wherever it lies, also in a folder
// whose path is longer than the longest path a file name may have (4095 bytes).
TEST(EndToEnd, PackedProgramRunsFromADeepFolder)
{
    if (!toolsBuilt())
        GTEST_SKIP() << "demopack, demoscript and the player are needed";
    const fs::path out = buildSmallProject();
    ASSERT_FALSE(::testing::Test::HasFailure());
    const fs::path deep = root() / "deep";
    fs::create_directories(deep);
    const fs::path shot = root() / "deep-shot.png";
    const fs::path log = root() / "deep.log";
    // Each folder is entered on its own, so that no call is given the whole path.
    const std::string folder(200, 'd');
    std::string command = "cd '" + deep.string() + "'";
    for (int i = 0; i < 22; ++i)
        command += " && mkdir " + folder + " && cd -P " + folder;
    command += " && [ $(pwd | wc -c) -gt 4096 ] && cp '" + out.string()
        + "' . && ./e2e-demo --headless --no-dialog --size 320x240 --screenshot '" + shot.string()
        + "' --at 500";
    const int status = run(command, log);
    // rm descends folder by folder; a path-based removal would fail on this tree.
    std::system(("rm -rf '" + deep.string() + "'").c_str());
    ASSERT_EQ(status, 0) << read(log);
    EXPECT_EQ(load(shot).width, 320);
}

// Soak: the whole sample demo with the device lost every 50 frames, against a run
// without losses. A frame drawn after a reset shows what the loss-free run shows at
// the same time; a frame the lost device could not draw holds the picture before it,
// for no longer than one loss lasts (four frames with the simulated loss).
TEST(EndToEnd, SampleDemoThroughADeviceLossEvery50Frames)
{
    const fs::path demo = bin / "sample-demo";
    if (!toolsBuilt() || !fs::exists(demo))
        GTEST_SKIP() << "the sample demo is built once demopack and demoscript exist";
    fs::create_directories(root());
    const fs::path clean = root() / "soak-clean", lost = root() / "soak-lost";
    for (const auto& [frames, extra] : { std::pair { clean, std::string() },
             std::pair { lost, std::string(" --simulate-device-loss 50") } }) {
        const fs::path log = root() / "soak.log";
        ASSERT_EQ(
            run("cd '" + bin.string()
                    + "' && timeout -s KILL 600 ./sample-demo --headless --no-dialog --size 320x180 --fps 10"
                    + extra + " --capture '" + frames.string() + "'",
                log),
            0)
            << read(log);
    }
    auto frame = [](const fs::path& folder, int n) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%06d.png", n);
        return folder / name;
    };
    // The same picture, but for a few pixels: scenes may draw particles from the
    // random generator, which is seeded differently in each run.
    auto same = [](const Picture& a, const Picture& b) {
        if (a.width != b.width || a.height != b.height || a.rgb.empty())
            return false;
        std::size_t differing = 0;
        for (std::size_t i = 0; i < a.rgb.size(); i += 3)
            for (std::size_t c = 0; c < 3; ++c)
                if (std::abs(int(a.rgb[i + c]) - int(b.rgb[i + c])) > 24) {
                    ++differing;
                    break;
                }
        return differing * 100 <= a.rgb.size() / 3;
    };
    int frames = 0, held = 0, heldInARow = 0;
    Picture previous;
    for (;; ++frames) {
        const bool inClean = fs::exists(frame(clean, frames)), inLost = fs::exists(frame(lost, frames));
        ASSERT_EQ(inClean, inLost) << "frame " << frames << " is in one run only";
        if (!inClean)
            break;
        const Picture expected = load(frame(clean, frames)), got = load(frame(lost, frames));
        ASSERT_EQ(got.width, 320);
        // From 60 s to 64 s the fountain's sparks move one step per drawn frame, drawing
        // on the random generator as they go: frames a lost device skipped change the
        // steps, so the sparks differ from the run without losses, but the frames must
        // not be held either.
        const bool sparks = frames >= 600 && frames < 640;
        if (same(got, expected)) {
            heldInARow = 0;
        } else if (frames > 0 && got.rgb == previous.rgb) {
            ++held;
            EXPECT_LE(++heldInARow, 4) << "frame " << frames << " still holds an earlier picture";
        } else if (sparks) {
            heldInARow = 0;
        } else {
            ADD_FAILURE() << "frame " << frames << " differs from the run without losses";
        }
        previous = got;
    }
    EXPECT_GE(frames, 1200) << "120 s at 10 frames per second";
    // Losses happened while the picture moved: some frames held an earlier one.
    EXPECT_GT(held, 0);
}
