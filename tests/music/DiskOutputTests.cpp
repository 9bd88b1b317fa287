// Real playback through SDL's disk driver, which writes every frame the sound card
// would have played to a file: the written audio is the music, sample for sample.
#include "AudioFixtures.h"

#include "music/MusicPlayer.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <unistd.h>

using namespace musictest;

namespace {

// Every SDL output of this test program is the disk driver, writing faster than real
// time (1 ms per block), into a file of its own per process.
// (A copy of this program run as a probe chooses its own driver.)
const std::string diskFile = [] {
    const std::string path = std::string(MOONQUARRY_BINARY_DIR) + "/music-disk-" + std::to_string(getpid()) + ".raw";
    if (getenv("MOONQUARRY_MUSIC_PROBE"))
        return path;
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);
    return path;
}();

std::vector<std::int16_t> samplesOf(const std::vector<unsigned char>& raw)
{
    std::vector<std::int16_t> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    return samples;
}

} // namespace


class DiskOutput : public ::testing::TestWithParam<bool> {};

TEST_P(DiskOutput, ThePlayerWritesTheMusicFileSampleAccurateFromItsFirstFrame)
{
    TempDir dir;
    const int frames = 44100 + 12345;
    writeFile(dir.file("music.flac"), encode(testSignal(frames, 2), 2, 44100, SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    // The reference is decoded by sox, independently of our decoder.
    const std::string command = "sox '" + dir.file("music.flac") + "' -t raw -e signed-integer -b 16 -c 2 -r 44100 -L '"
        + dir.file("reference.raw") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto reference = samplesOf(readFile(dir.file("reference.raw")));
    ASSERT_EQ(reference.size(), 2u * frames);

    {
        const bool fmod = GetParam();
        if (fmod)
            std::filesystem::copy_file(MOONQUARRY_BINARY_DIR "/lib/libfmod-3.75.so", dir.file("libfmod-3.75.so"));
        MusicPlayer player(fmod ? dir.path() : dir.file("no module here"));
        ASSERT_EQ(player.usingFmod(), fmod);
        player.setSoundDevice(0);
        player.load(dir.file("music.flac"));
        ASSERT_TRUE(player.hasStream());
        player.play();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (player.position() < frames * 1000 / 44100 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(player.position(), frames * 1000 / 44100);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    const auto written = samplesOf(readFile(diskFile));
    std::remove(diskFile.c_str());
    // Silence until the music starts, then the music without a sample lost or added.
    std::size_t start = 0;
    while (start < written.size() && written[start] == 0)
        ++start;
    ASSERT_EQ(start % 2, 0u) << "the music must start on a frame boundary";
    ASSERT_GE(written.size() - start, reference.size());
    EXPECT_TRUE(std::equal(reference.begin(), reference.end(), written.begin() + std::ptrdiff_t(start)));
    EXPECT_TRUE(std::all_of(written.begin() + std::ptrdiff_t(start + reference.size()), written.end(),
        [](std::int16_t s) { return s == 0; }));
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, DiskOutput, ::testing::Values(false, true),
    [](const auto& info) { return std::string(info.param ? "Fmod" : "Bass"); });
