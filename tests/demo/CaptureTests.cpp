// The capture outputs: H.264 video with the music in step, numbered PNG frames,
// the frame clock and the progress line.
#include "MediaProbe.h"

#include "app/capture/CaptureSession.h"
#include "app/capture/FfmpegLibrary.h"
#include "app/capture/PngFrameWriter.h"
#include "app/capture/VideoCapture.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The process id keeps test programs running side by side out of each other's files, while calls
// within one process agree on the folder.
fs::path scratchRoot() { return fs::temp_directory_path() / ("moonquarry_capture_" + std::to_string(getpid())); }

// Removes the scratch folder when the test program ends.
struct ScratchCleanup : ::testing::Environment {
    void TearDown() override { fs::remove_all(scratchRoot()); }
};
// The initialiser registers the environment before main runs. GoogleTest takes ownership of the
// object, so nothing here deletes it.
const auto* cleanup = ::testing::AddGlobalTestEnvironment(new ScratchCleanup);

fs::path scratch(const std::string& name)
{
    fs::path dir = scratchRoot();
    fs::create_directories(dir);
    fs::path p = dir / name;
    // The returned path never exists yet, whether a file or a folder had the name before. Asking
    // twice for one name therefore deletes what the first call's user wrote.
    fs::remove_all(p);
    return p;
}

// A stereo 440 Hz tone of the given length, written as Ogg Vorbis.
void writeTone(const fs::path& path, double seconds, int rate = 44100)
{
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // Frames, not samples: 3 s at 44100 Hz are 132300 frames, or 264600 floats in the buffer.
    const int n = int(seconds * rate);
    std::vector<float> samples(std::size_t(n) * 2);
    for (int i = 0; i < n; ++i)
        samples[std::size_t(i) * 2] = samples[std::size_t(i) * 2 + 1] = 0.5f * float(std::sin(2 * M_PI * 440 * i / rate));
    // sf_writef_float counts in frames, so n is right although the buffer holds 2n values.
    sf_writef_float(file, samples.data(), n);
    // Closing completes the Ogg file; it must happen before anything reads the music.
    sf_close(file);
}

// RGBA picture, bottom row first as OpenGL reads it back: the top half in
// `top`, the bottom half in `bottom`.
std::vector<std::uint8_t> halves(int w, int h, std::array<std::uint8_t, 3> top, std::array<std::uint8_t, 3> bottom)
{
    std::vector<std::uint8_t> pixels(std::size_t(w) * h * 4);
    for (int row = 0; row < h; ++row) {
        // Row 0 of the buffer is the bottom of the picture.
        const auto& c = row < h / 2 ? bottom : top;
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = pixels.data() + (std::size_t(row) * w + x) * 4;
            // Alpha is 0 on purpose: an output that took it over would give a transparent picture,
            // which the PNG test checks for.
            p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 0;
        }
    }
    return pixels;
}

// Here y counts from the top of the picture, unlike the rows in halves. The tolerance absorbs what
// lossy encoding and colour conversion change.
void expectColour(const ProbedPicture& p, int x, int y, std::array<int, 3> rgb, int tolerance = 10)
{
    // Leaves the helper before p.at is used on a picture that was not decoded.
    ASSERT_FALSE(p.rgb.empty());
    const std::uint8_t* got = p.at(x, y);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[i], rgb[i], tolerance) << "channel " << i << " at " << x << "," << y;
}

// A WAV file at 44.1 kHz of `channels` channels (16-bit PCM, or 32-bit floats): the
// first two hold a 440 Hz sine of amplitude 0.5, the others silence; `spoil` may then
// change the float samples.
std::vector<std::uint8_t> wavFile(
    int channels, int frames, bool isFloat, const std::function<void(std::vector<float>&)>& spoil = {})
{
    // The vector starts at zero, which is what makes the channels beyond the second silent.
    std::vector<float> samples(std::size_t(frames) * std::size_t(channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < std::min(channels, 2); ++c)
            samples[std::size_t(i) * std::size_t(channels) + std::size_t(c)]
                = 0.5f * float(std::sin(2 * M_PI * 440 * i / 44100));
    if (spoil)
        spoil(samples);
    const std::uint32_t bytesPerSample = isFloat ? 4 : 2;
    const std::uint32_t dataBytes = std::uint32_t(samples.size()) * bytesPerSample;
    std::vector<std::uint8_t> out;
    // The header takes 44 bytes: 12 for RIFF and WAVE, 24 for the fmt chunk and 8 for the data
    // chunk's name and size.
    out.reserve(44 + dataBytes);
    auto text = [&](const char* t) {
        for (int i = 0; i < 4; ++i)
            out.push_back(std::uint8_t(t[i]));
    };
    // The bytes are written low one first by shifting, so the file is little-endian on any host.
    // u32 builds on this with the low half first.
    auto u16 = [&](std::uint32_t v) { out.push_back(std::uint8_t(v)), out.push_back(std::uint8_t(v >> 8)); };
    auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    text("RIFF");
    // A RIFF size leaves out its own field and the four letters before it: 44 - 8 = 36 header
    // bytes plus the data.
    u32(36 + dataBytes);
    text("WAVE");
    text("fmt ");
    u32(16);
    // In the WAV format tag 3 means IEEE floats and 1 means integer PCM.
    u16(isFloat ? 3 : 1);
    u16(std::uint32_t(channels));
    u32(44100);
    u32(44100u * std::uint32_t(channels) * bytesPerSample);
    u16(std::uint32_t(channels) * bytesPerSample);
    u16(bytesPerSample * 8);
    text("data");
    u32(dataBytes);
    for (float f : samples) {
        if (isFloat) {
            std::uint32_t bits;
            // Copying the bits keeps a NaN or an infinity as it is and avoids reading a float
            // through a pointer of another type.
            std::memcpy(&bits, &f, 4);
            u32(bits);
        } else {
            // Going through int16_t and uint16_t keeps negative samples in two's complement: -0.5
            // becomes -16384, written as 0xC000.
            u16(std::uint32_t(std::uint16_t(std::int16_t(std::lrint(f * 32767.0f)))));
        }
    }
    return out;
}

long peakMemoryKiB()
{
    // On Linux ru_maxrss is the process's highest resident size so far in KiB. It never falls, so
    // only differences between two calls are of use.
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

TEST(VideoCapture, WritesH264WithTheMusicCutAtTheLastFrame)
{
    const fs::path music = scratch("tone.ogg");
    writeTone(music, 3.0);
    const fs::path video = scratch("capture.mp4");
    const int fps = 30, frames = 45; // 1.5 s, half the music
    {
        VideoCapture capture(video, 320, 180, fps, music);
        EXPECT_TRUE(capture.hasAudio());
        const auto redOverBlue = halves(320, 180, { 255, 0, 0 }, { 0, 0, 255 });
        const auto greenOverWhite = halves(320, 180, { 0, 255, 0 }, { 255, 255, 255 });
        for (int i = 0; i < frames; ++i) {
            // Frames 0 to 29 get the first picture and 30 to 44 the second, so the probed frames
            // 10 and 40 lie well inside each part.
            const auto& pixels = i < 30 ? redOverBlue : greenOverWhite;
            capture.addFrame(RgbaImage::bottomUp(pixels.data(), 320, 180));
        }
        EXPECT_EQ(capture.frameCount(), frames);
        // The video is complete under its name only after finish, so the probe has to come later.
        capture.finish();
    }
    // The range from 0.2 to 1.3 s keeps the sound level clear of both ends of the 1.5 s track.
    const MediaProbe probe = MediaProbe::read(video, { 10, 40 }, 0.2, 1.3);
    ASSERT_TRUE(probe.ok);
    EXPECT_EQ(probe.videoCodec, "h264");
    EXPECT_EQ(probe.audioCodec, "aac");
    EXPECT_EQ(probe.width, 320);
    EXPECT_EQ(probe.height, 180);
    EXPECT_DOUBLE_EQ(probe.fps, 30.0);
    EXPECT_EQ(probe.videoFrames, frames);
    // 45 frames at 30 fps last 1.5 s. The tolerance leaves room for one AAC frame of 1024 samples,
    // about 0.023 s at 44.1 kHz.
    EXPECT_NEAR(probe.audioSeconds, 1.5, 0.03);
    EXPECT_EQ(probe.channels, 2);
    // A sine of amplitude 0.5 has an RMS of about 0.354.
    EXPECT_NEAR(probe.audioRms, 0.354, 0.03);
    // Frame 10 is red over blue, frame 40 green over white: order and orientation kept.
    expectColour(probe.pictures[0], 160, 40, { 255, 0, 0 }, 20);
    expectColour(probe.pictures[0], 160, 140, { 0, 0, 255 }, 20);
    expectColour(probe.pictures[1], 160, 40, { 0, 255, 0 }, 20);
    expectColour(probe.pictures[1], 160, 140, { 255, 255, 255 }, 20);
}

TEST(VideoCapture, SoundEndsWithAShortMusicAndOddSizesAreScaled)
{
    const fs::path music = scratch("short.ogg");
    writeTone(music, 0.5, 48000);
    const fs::path video = scratch("odd.mov");
    {
        VideoCapture::Options synchronous;
        // The other captures here leave this option alone; this one covers encoding with it turned
        // off.
        synchronous.background = false;
        VideoCapture capture(video, 101, 57, 25, music, synchronous);
        // The source is 64 by 32 and the video is not, so each frame is scaled. One flat colour
        // keeps the expected value independent of the scaling.
        const auto grey = halves(64, 32, { 128, 128, 128 }, { 128, 128, 128 });
        for (int i = 0; i < 50; ++i) // 2 s of video, different source size
            capture.addFrame(RgbaImage::bottomUp(grey.data(), 64, 32));
        capture.finish();
    }
    const MediaProbe probe = MediaProbe::read(video, { 0 });
    ASSERT_TRUE(probe.ok);
    // Odd sides go up to the next even number: 101 by 57 becomes 102 by 58.
    EXPECT_EQ(probe.width, 102);
    EXPECT_EQ(probe.height, 58);
    EXPECT_EQ(probe.videoFrames, 50);
    // Music shorter than the video is neither repeated nor filled up: 0.5 s of sound under 2 s of
    // pictures.
    EXPECT_NEAR(probe.audioSeconds, 0.5, 0.03);
    // The sound keeps the rate of its source instead of being converted to 44100 Hz.
    EXPECT_EQ(probe.sampleRate, 48000);
    expectColour(probe.pictures[0], 50, 29, { 128, 128, 128 }, 6);
}

TEST(VideoCapture, MusicFromMemoryAsTheMusicPlayerHoldsIt)
{
    const fs::path music = scratch("memory.ogg");
    writeTone(music, 2.0);
    std::ifstream in(music, std::ios::binary);
    // No byte can be made from an iterator, so the braces pick the constructor taking a range and
    // the whole file is read.
    const std::vector<std::uint8_t> bytes { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    fs::remove(music); // only the bytes are left
    const fs::path video = scratch("memory.mp4");
    {
        CaptureSettings settings;
        settings.path = video;
        settings.fps = 20;
        settings.width = 64;
        settings.height = 64;
        settings.musicPath = music; // gone: the bytes win
        // The bytes belong to the test's outer scope and so outlive the sink created below.
        settings.musicBytes = bytes;
        // The sink type follows from the path's extension, so this also covers the way from
        // settings to a video.
        auto sink = openFrameSink(settings);
        const auto grey = halves(64, 64, { 50, 50, 50 }, { 50, 50, 50 });
        for (int i = 0; i < 20; ++i) // 1 s
            sink->addFrame(RgbaImage::topDown(grey.data(), 64, 64));
        sink->finish();
    }
    const MediaProbe probe = MediaProbe::read(video, {}, 0.1, 0.9);
    ASSERT_TRUE(probe.ok);
    EXPECT_EQ(probe.audioCodec, "aac");
    EXPECT_NEAR(probe.audioSeconds, 1.0, 0.03);
    EXPECT_NEAR(probe.audioRms, 0.354, 0.03);
}

TEST(VideoCapture, MissingMusicGivesSilentVideoAndBadPathsThrow)
{
    const fs::path video = scratch("silent.mp4");
    {
        // scratch returns a path with nothing at it, so the music file is sure to be missing. That
        // must cost the sound only, not the capture.
        VideoCapture capture(video, 64, 64, 10, scratch("no-such-music.ogg"));
        EXPECT_FALSE(capture.hasAudio());
        const auto black = halves(64, 64, { 0, 0, 0 }, { 0, 0, 0 });
        for (int i = 0; i < 5; ++i)
            capture.addFrame(RgbaImage::bottomUp(black.data(), 64, 64));
        capture.finish();
        // Adding a frame after finish throws a const char*, while the constructor's failures below
        // are std::string; the type is part of what is checked.
        EXPECT_THROW(capture.addFrame(RgbaImage::bottomUp(black.data(), 64, 64)), const char*);
    }
    const MediaProbe probe = MediaProbe::read(video);
    EXPECT_TRUE(probe.ok);
    EXPECT_EQ(probe.videoFrames, 5);
    // There is no audio stream at all, rather than one holding silence.
    EXPECT_TRUE(probe.audioCodec.empty());

    // scratch clears the name without creating a folder for it, so the video's parent folder does
    // not exist.
    EXPECT_THROW(VideoCapture((scratch("missing-dir") / "x.mp4").string(), 64, 64, 10, ""), std::string);
    {
        // Abandoned midway (an error elsewhere ended the capture): the
        // encoding thread stops without waiting for the queued frames.
        VideoCapture abandoned(scratch("abandoned.mp4"), 640, 360, 30, "");
        const auto grey = halves(640, 360, { 90, 90, 90 }, { 90, 90, 90 });
        for (int i = 0; i < 20; ++i)
            abandoned.addFrame(RgbaImage::topDown(grey.data(), 640, 360));
        // The count covers the frames handed in, whether or not they have been encoded yet.
        EXPECT_EQ(abandoned.frameCount(), 20);
    }
    // A frame rate of zero is refused when the capture is created, before any frame arrives.
    EXPECT_THROW(VideoCapture(scratch("zero.mp4"), 64, 64, 0, ""), std::string);
}

TEST(VideoCapture, TheVideoReplacesTheFileThereOnlyWhenComplete)
{
    const fs::path folder = scratch("replace");
    fs::create_directories(folder);
    const fs::path video = folder / "demo.mp4";
    // The temporary stream closes at the end of the statement, so the text is on disk when the
    // lambda returns.
    auto writePrevious = [&] { std::ofstream(video, std::ios::binary) << "the previous capture"; };
    auto previous = [&] {
        std::ifstream in(video, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // Counting the folder's entries reveals any working file a capture leaves beside the target.
    auto filesInFolder
        = [&] { return std::distance(fs::directory_iterator(folder), fs::directory_iterator()); };
    const auto grey = halves(64, 64, { 90, 90, 90 }, { 90, 90, 90 });
    writePrevious();
    {
        // A capture that ends without finishing (an error elsewhere stopped it).
        VideoCapture failed(video, 64, 64, 10, "");
        for (int i = 0; i < 5; ++i)
            failed.addFrame(RgbaImage::topDown(grey.data(), 64, 64));
        EXPECT_EQ(previous(), "the previous capture") << "the file was touched while capturing";
    }
    EXPECT_EQ(previous(), "the previous capture");
    EXPECT_EQ(filesInFolder(), 1) << "the unfinished capture was left behind";
    {
        // An interrupted one keeps its partial video, complete in itself, beside the target.
        VideoCapture stopped(video, 64, 64, 10, "");
        for (int i = 0; i < 7; ++i)
            stopped.addFrame(RgbaImage::topDown(grey.data(), 64, 64));
        // stop returns the path of the partial video once it can be read; all 7 frames added
        // before must be in it.
        const std::string partial = stopped.stop();
        EXPECT_EQ(previous(), "the previous capture");
        EXPECT_EQ(fs::path(partial).parent_path(), folder);
        EXPECT_EQ(fs::path(partial).extension(), ".mp4");
        const MediaProbe probe = MediaProbe::read(partial);
        ASSERT_TRUE(probe.ok);
        EXPECT_EQ(probe.videoFrames, 7);
        // Removed so that the count of files at the end concerns the finished capture alone.
        fs::remove(partial);
    }
    {
        VideoCapture finished(video, 64, 64, 10, "");
        for (int i = 0; i < 3; ++i)
            finished.addFrame(RgbaImage::topDown(grey.data(), 64, 64));
        finished.finish();
    }
    EXPECT_EQ(filesInFolder(), 1);
    const MediaProbe probe = MediaProbe::read(video);
    ASSERT_TRUE(probe.ok);
    // Three frames, unlike the seven of the stopped capture, show which capture now stands under
    // the name.
    EXPECT_EQ(probe.videoFrames, 3);
}

TEST(FfmpegLibrary, MissingLibrariesAreNamedInTheMessage)
{
    auto sonames = FfmpegLibrary::sonames();
    ASSERT_EQ(sonames.size(), 5u);
    // Loading the real names first shows that the failure below comes from the one changed name.
    EXPECT_NO_THROW(FfmpegLibrary::load(sonames));
    // Only the local copy changes; sonames() still gives the real list further down. Index 3 has
    // to be libavcodec for the checks below to fit.
    sonames[3] = "libavcodec-absent.so.0";
    try {
        FfmpegLibrary::load(sonames);
        ADD_FAILURE() << "loaded without libavcodec";
    } catch (const std::string& message) {
        // rfind with position 0 tries only the very start, so this tests for a prefix.
        EXPECT_EQ(message.rfind("Capturing video needs the FFmpeg libraries libavutil.so.", 0), 0u)
            << message;
        EXPECT_NE(message.find("not found: libavcodec-absent.so.0."), std::string::npos) << message;
        for (const std::string& name : FfmpegLibrary::sonames()) {
            // The real libavcodec name was replaced and so cannot be expected in the message; the
            // other four must appear.
            if (name.rfind("libavcodec", 0) != 0) {
                EXPECT_NE(message.find(name), std::string::npos) << name;
            }
        }
    }
}

TEST(PngFrameWriter, WritesNumberedRgbFramesTopRowFirst)
{
    // Neither "frames" nor "nested" exists yet, so the writer has to create both levels.
    const fs::path dir = scratch("frames") / "nested";
    PngFrameWriter writer(dir);
    const auto redOverBlue = halves(8, 6, { 255, 0, 0 }, { 0, 0, 255 });
    writer.addFrame(RgbaImage::bottomUp(redOverBlue.data(), 8, 6));
    // The same buffer again, read the other way up: its first row is blue, so this picture must
    // have blue on top.
    writer.addFrame(RgbaImage::topDown(redOverBlue.data(), 8, 6));
    writer.finish();
    EXPECT_EQ(writer.frameCount(), 2);
    // Numbering starts at 0, so index 1 is the second picture.
    EXPECT_EQ(fs::path(writer.framePath(1)).filename(), "frame_000001.png");

    int w = 0, h = 0, channels = 0;
    // The final 0 asks stb_image for the file's own channel count, without which the check for 3
    // channels would say nothing.
    stbi_uc* first = stbi_load(writer.framePath(0).c_str(), &w, &h, &channels, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 6);
    EXPECT_EQ(channels, 3) << "alpha of the back buffer must not make the picture transparent";
    EXPECT_EQ(first[0], 255); // top-left red
    EXPECT_EQ(first[2], 0);
    // Row 5, column 0 at three bytes a pixel: (5 * 8) * 3 + 2 = 122 is the blue byte.
    EXPECT_EQ(first[(5 * 8) * 3 + 2], 255); // bottom-left blue
    stbi_image_free(first);
    stbi_uc* second = stbi_load(writer.framePath(1).c_str(), &w, &h, &channels, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second[2], 255); // read as top-down: blue on top
    stbi_image_free(second);

    const fs::path file = scratch("plain-file");
    { std::FILE* f = std::fopen(file.c_str(), "w"); std::fclose(f); }
    EXPECT_THROW(PngFrameWriter { file.string() }, std::string);
}

TEST(FrameSink, PathDecidesBetweenVideoAndFolder)
{
    // Only the last extension counts, in either case: "OUT.MKV" is a video, while "clip.mp4.d" is
    // a folder. None of these paths needs to exist.
    const struct {
        const char* path;
        bool video;
    } cases[] = { { "out.mp4", true }, { "OUT.MKV", true }, { "a/b.mov", true }, { "frames", false },
        { "frames/", false }, { "clip.mp4.d", false }, { "x.png", false } };
    for (const auto& c : cases)
        EXPECT_EQ(isVideoPath(c.path), c.video) << c.path;
}

TEST(CaptureSession, FrameClockIgnoresWallTimeAndCountsFrames)
{
    EXPECT_EQ(CaptureSession::frameTime(0, 60), 0);
    EXPECT_EQ(CaptureSession::frameTime(1, 60), 16);
    // The time comes from the frame number, not from adding up rounded steps: 3 * 1000 / 60 is 50,
    // while three steps of 16 would give 48.
    EXPECT_EQ(CaptureSession::frameTime(3, 60), 50);
    EXPECT_EQ(CaptureSession::frameTime(60, 60), 1000);
    EXPECT_EQ(CaptureSession::frameTime(4500, 60), 75000);
    // Two hours at 60 fps still fit: no 32-bit overflow in the product.
    EXPECT_EQ(CaptureSession::frameTime(432000, 60), 7200000);
    // Frames 0 to 59 start before 1000 ms; frame 60 starts exactly there and is no longer needed.
    EXPECT_EQ(CaptureSession::framesFor(1000, 60), 60);
    EXPECT_EQ(CaptureSession::framesFor(1001, 60), 61); // frame 60 is at 1000 < 1001
    EXPECT_EQ(CaptureSession::framesFor(75000, 30), 2250);
    EXPECT_EQ(CaptureSession::framesFor(0, 30), 0);

    const fs::path dir = scratch("session");
    CaptureSettings settings;
    settings.path = dir;
    settings.fps = 25;
    std::FILE* log = std::tmpfile();
    CaptureSession session(settings, 200, log);
    const auto pixels = halves(4, 4, { 1, 2, 3 }, { 4, 5, 6 });
    std::vector<std::int32_t> times;
    // At 25 fps a frame lasts 40 ms, so frames 0 to 4 start before 200 ms. addFrame moves the
    // clock on; without it the loop would not end.
    while (session.frameTime() < 200) {
        times.push_back(session.frameTime());
        session.addFrame(RgbaImage::bottomUp(pixels.data(), 4, 4));
    }
    session.finish();
    EXPECT_EQ(times, (std::vector<std::int32_t> { 0, 40, 80, 120, 160 }));
    EXPECT_TRUE(fs::exists(dir / "frame_000004.png"));
    EXPECT_FALSE(fs::exists(dir / "frame_000005.png"));
    // C requires repositioning between writing and reading one stream, and the reading has to
    // begin at the start anyway.
    std::rewind(log);
    // Zeroed and read one byte short, so the text stays terminated whatever the log's length.
    char text[1024] = {};
    std::fread(text, 1, sizeof text - 1, log);
    std::fclose(log);
    EXPECT_NE(std::string(text).find("Capture written to " + dir.string() + " (5 frames at 25 fps)"),
        std::string::npos)
        << text;
}

TEST(CaptureProgress, LineShowsPercentFramesAndTimeLeft)
{
    EXPECT_EQ(CaptureProgress::formatLine(0, 2700, 0), "Capturing   0% (0/2700 frames), estimating time left");
    // Time left is the time spent scaled by the frames to go: 30 s for 1350 frames leaves 30 s for
    // the other 1350.
    EXPECT_EQ(CaptureProgress::formatLine(1350, 2700, 30000), "Capturing  50% (1350/2700 frames), 0:30 left");
    // 900 frames took 40 s, so the remaining 1800 need 80 s, shown as 1:20.
    EXPECT_EQ(CaptureProgress::formatLine(900, 2700, 40000), "Capturing  33% (900/2700 frames), 1:20 left");
    EXPECT_EQ(CaptureProgress::formatLine(2700, 2700, 90000), "Capturing 100% (2700/2700 frames), 0:00 left");
    // A total of 0 means it is unknown: neither a percentage nor a time left can be worked out, so
    // only the count is shown.
    EXPECT_EQ(CaptureProgress::formatLine(12, 0, 500), "Capturing: 12 frames");

    // Not a terminal: one line per tenth, no carriage returns.
    std::FILE* out = std::tmpfile();
    // A clock the test moves by hand, in milliseconds, makes the estimates the same on every run.
    std::int64_t now = 0;
    CaptureProgress progress(100, out, false, [&] { return now; });
    for (int i = 1; i <= 100; ++i) {
        now += 10;
        progress.update(i);
    }
    progress.finish();
    std::rewind(out);
    std::string text(4096, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), out));
    std::fclose(out);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 11) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // After 50 of 100 frames 500 ms have passed and 500 ms remain; half a second left shows as
    // 0:01, not 0:00.
    EXPECT_NE(text.find("Capturing  50% (50/100 frames), 0:01 left\n"), std::string::npos) << text;
}

// Music the player plays is captured as it plays it: a float sample that is no number
// as silence, layouts of 9, 255 or 65535 channels through the player's downmix (past
// 7.1: the first two channels), and a header claiming 65535 channels costs no more
// memory than its samples.
TEST(VideoCapture, MusicIsCapturedAsThePlayerPlaysIt)
{
    // In stereo, sample 1001 is the right channel of frame 500, and 5000 and 5001 are both
    // channels of frame 2500. Three silenced samples leave the measured level practically
    // unchanged.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const struct {
        const char* name;
        std::vector<std::uint8_t> music;
        double seconds;
    } cases[] = {
        { "floats with a NaN and an infinity",
            wavFile(2, 22050, true,
                [&](std::vector<float>& s) { s[1001] = nan, s[5000] = infinity, s[5001] = -nan; }),
            0.5 },
        { "9 channels", wavFile(9, 22050, false), 0.5 },
        { "255 channels", wavFile(255, 22050, false), 0.5 },
        { "65535 channels", wavFile(65535, 64, false), 64 / 44100.0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path video = scratch("played.mp4");
        // Taken after the test music was built, so only what the capture itself adds is counted.
        const long memoryBefore = peakMemoryKiB();
        {
            VideoCapture::Options options;
            options.musicBytes = c.music;
            options.musicName = "played.wav";
            // The path is empty, so the music can come only from the bytes in the options.
            VideoCapture capture(video, 64, 64, 20, "", options);
            EXPECT_TRUE(capture.hasAudio());
            const auto grey = halves(64, 64, { 90, 90, 90 }, { 90, 90, 90 });
            for (int i = 0; i < 10; ++i)
                capture.addFrame(RgbaImage::topDown(grey.data(), 64, 64));
            capture.finish();
        }
        EXPECT_LT(peakMemoryKiB() - memoryBefore, 256 * 1024) << "KiB more at the peak";
        const MediaProbe probe = MediaProbe::read(video, {}, 0.1, 0.4);
        ASSERT_TRUE(probe.ok);
        EXPECT_EQ(probe.audioCodec, "aac");
        EXPECT_EQ(probe.channels, 2);
        EXPECT_NEAR(probe.audioSeconds, c.seconds, 0.03);
        // The case with 64 frames lasts about 1.5 ms and ends before the measured range begins, so
        // it has no level to compare.
        if (c.seconds > 0.4) {
            EXPECT_NEAR(probe.audioRms, 0.354, 0.03);
        }
    }

    // Music that cannot be read is named as music.txt names it.
    ::testing::internal::CaptureStderr();
    {
        VideoCapture::Options options;
        // A thousand equal bytes carry no header of a sound format.
        const std::vector<std::uint8_t> noise(1000, 0x55);
        options.musicBytes = noise;
        options.musicName = "song.wav";
        VideoCapture capture(scratch("unreadable.mp4"), 64, 64, 20, "", options);
        EXPECT_FALSE(capture.hasAudio());
    }
    // This also gives stderr back, so it has to run once the capture has issued its warning.
    const std::string warning = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(warning.find("cannot read music \"song.wav\""), std::string::npos) << warning;
}

// A picture that cannot be written whole (the disk is full: here the file size limit)
// leaves the picture that was under its name, and no part of itself.
TEST(PngFrameWriter, AFailedWriteLeavesTheEarlierPictureWhole)
{
    const fs::path folder = scratch("full");
    fs::create_directories(folder);
    const fs::path shot = folder / "shot.png";
    const auto small = halves(8, 8, { 255, 0, 0 }, { 0, 0, 255 });
    PngFrameWriter::writePng(shot, RgbaImage::topDown(small.data(), 8, 8));
    // The lambda runs at once and closes its stream before the picture is written again.
    const std::string earlier = [&] {
        std::ifstream in(shot, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    // If the first picture were empty, the comparison at the end could pass without showing
    // anything.
    ASSERT_FALSE(earlier.empty());

    // Noise does not compress: far more than the limit.
    std::vector<std::uint8_t> noise(256 * 256 * 4);
    std::uint32_t state = 1;
    // The top 8 bits of the state are used because the low bits of such a generator repeat
    // quickly. The fixed start gives the same 262144 bytes on every run.
    for (auto& byte : noise)
        byte = std::uint8_t((state = state * 1664525u + 1013904223u) >> 24);
    rlimit limit {}, saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    // Copying the saved limits keeps the hard limit, so only the soft one drops and the process
    // may raise it again afterwards.
    limit = saved;
    limit.rlim_cur = 4096;
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // the write fail with an error; this must be in place before the limit drops.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    std::string message;
    try {
        PngFrameWriter::writePng(shot, RgbaImage::topDown(noise.data(), 256, 256));
    } catch (const std::string& text) {
        message = text;
    }
    // Restored before the checks, so that their own output is not held to 4096 bytes, and before
    // the handler, so that the signal cannot strike in between.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_NE(message.find(shot.string()), std::string::npos) << message;
    std::ifstream in(shot, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), earlier);
    // One entry means that the failed attempt left no partial file beside the picture.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// Frames of two captures in one folder would overwrite each other: the second is
// refused while the first writes there; once it is done, the folder is free again
// and no lock is left in it. A folder that cannot be made says why.
TEST(PngFrameWriter, OneCaptureAtATimeWritesIntoAFolder)
{
    const fs::path folder = scratch("shared");
    const auto pixels = halves(4, 4, { 1, 2, 3 }, { 4, 5, 6 });
    {
        PngFrameWriter first(folder);
        first.addFrame(RgbaImage::topDown(pixels.data(), 4, 4));
        try {
            // The refusal comes from the constructor, before the second capture could overwrite a
            // frame.
            PngFrameWriter second(folder);
            ADD_FAILURE() << "a second capture into the same folder";
        } catch (const std::string& text) {
            EXPECT_EQ(text,
                "Cannot capture into \"" + folder.string()
                    + "\": another capture is writing its frames there");
        }
        // The refused attempt must not disturb the first writer, which goes on with frame 1.
        first.addFrame(RgbaImage::topDown(pixels.data(), 4, 4));
    }
    {
        PngFrameWriter again(folder);
        // The folder was freed by the first writer's destructor alone. Numbering starts at 0
        // again, so this replaces frame_000000.png and the folder still holds two pictures.
        again.addFrame(RgbaImage::topDown(pixels.data(), 4, 4));
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "frame_000000.png", "frame_000001.png" }));

    const fs::path file = scratch("a-file");
    std::ofstream(file) << "x";
    try {
        PngFrameWriter under((file / "frames").string());
        ADD_FAILURE() << "a folder under a file";
    } catch (const std::string& text) {
        // The reason in parentheses comes from elsewhere and may vary, so only the text before it
        // and the closing bracket are checked.
        EXPECT_EQ(text.rfind("Cannot create capture folder \"" + (file / "frames").string() + "\" (", 0), 0u)
            << text;
        EXPECT_EQ(text.back(), ')') << text;
    }
}
