// The sample demo's generators: the synthesized music and the painted pictures.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <stb/stb_image.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const std::string bin = std::string(MOONQUARRY_BINARY_DIR) + "/bin/";

fs::path scratchDir(const std::string& name)
{
    fs::path p = fs::temp_directory_path() / ("moonquarry_gen_" + std::to_string(getpid())) / name;
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

struct Cleanup : ::testing::Environment {
    void TearDown() override { fs::remove_all(fs::temp_directory_path() / ("moonquarry_gen_" + std::to_string(getpid()))); }
};
const auto* cleanup = ::testing::AddGlobalTestEnvironment(new Cleanup);

int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

struct Sound {
    int rate = 0, channels = 0;
    std::vector<float> samples;
    double seconds() const { return channels ? double(samples.size()) / channels / rate : 0; }
    float peak() const
    {
        float p = 0;
        for (float s : samples)
            p = std::max(p, std::fabs(s));
        return p;
    }
    // RMS of channel 0 between two times.
    double rms(double from, double to) const
    {
        double sum = 0;
        std::size_t n = 0;
        for (std::size_t i = std::size_t(from * rate); i < std::size_t(to * rate) && i * channels < samples.size(); ++i, ++n)
            sum += double(samples[i * channels]) * samples[i * channels];
        return n ? std::sqrt(sum / double(n)) : 0;
    }
};

Sound readSound(const fs::path& path)
{
    Sound s;
    SF_INFO info {};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f)
        return s;
    s.rate = info.samplerate;
    s.channels = info.channels;
    s.samples.resize(std::size_t(info.frames * info.channels));
    s.samples.resize(std::size_t(sf_readf_float(f, s.samples.data(), info.frames) * info.channels));
    sf_close(f);
    return s;
}

std::vector<unsigned char> readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

std::uint32_t u32(const std::vector<unsigned char>& b, std::size_t at)
{
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 | std::uint32_t(b[at + 3]) << 24;
}

} // namespace

TEST(Demosynth, WritesTheRequestedBarsBelowFullScaleAsWavAndVorbis)
{
    const fs::path dir = scratchDir("synth");
    ASSERT_EQ(run(bin + "demosynth " + (dir / "short.wav").string() + " --bars 6"), 0);
    ASSERT_EQ(run(bin + "demosynth " + (dir / "short.ogg").string() + " --bars 6"), 0);
    const Sound wav = readSound(dir / "short.wav");
    EXPECT_EQ(wav.rate, 44100);
    EXPECT_EQ(wav.channels, 2);
    EXPECT_NEAR(wav.seconds(), 12.0, 0.001); // 2 s per bar
    // Mastered to -1.5 dBFS: loud, never at full scale.
    EXPECT_NEAR(wav.peak(), 0.84, 0.01);
    // The intro (bars 0-3) is pads only; bar 4 brings drums and bass in; the
    // last bar fades out to silence.
    EXPECT_GT(wav.rms(8.0, 10.0), 1.5 * wav.rms(0.0, 2.0));
    EXPECT_LT(wav.rms(11.9, 12.0), 0.01);
    EXPECT_GT(wav.rms(9.0, 10.0), 0.1);

    const Sound ogg = readSound(dir / "short.ogg");
    EXPECT_EQ(ogg.rate, 44100);
    EXPECT_NEAR(ogg.seconds(), 12.0, 0.01);
    EXPECT_LT(ogg.peak(), 0.99) << "the lossy encoding must not reach full scale";
    EXPECT_NEAR(ogg.rms(8.0, 10.0), wav.rms(8.0, 10.0), 0.02);

    EXPECT_NE(run(bin + "demosynth"), 0);
    EXPECT_NE(run(bin + "demosynth " + (dir / "x.ogg").string() + " --bars 0"), 0);
    EXPECT_NE(run(bin + "demosynth " + (dir / "no/such/dir/x.ogg").string()), 0);
}

TEST(Demoart, PaintsSquarePngAndDdsPictures)
{
    const fs::path dir = scratchDir("art");
    ASSERT_EQ(run(bin + "demoart " + dir.string()), 0);
    const char* expected[] = { "sky.png", "title.png", "plasma.png", "bars.png", "credits.png", "checker.dds",
        "grid.dds", "glow.png" };
    for (const char* name : expected)
        EXPECT_TRUE(fs::exists(dir / name)) << name;

    // PNGs: square (textures must be), opaque.
    for (const char* name : { "sky.png", "title.png", "plasma.png", "bars.png", "credits.png" }) {
        int w = 0, h = 0, n = 0;
        stbi_uc* p = stbi_load((dir / name).c_str(), &w, &h, &n, 4);
        ASSERT_NE(p, nullptr) << name;
        EXPECT_EQ(w, h) << name;
        EXPECT_EQ(p[3], 255) << name;
        stbi_image_free(p);
    }
    // The colour bars are exact: red, green, blue, white from left to right.
    int w = 0, h = 0, n = 0;
    stbi_uc* bars = stbi_load((dir / "bars.png").c_str(), &w, &h, &n, 3);
    ASSERT_NE(bars, nullptr);
    const unsigned char colours[4][3] = { { 255, 0, 0 }, { 0, 255, 0 }, { 0, 0, 255 }, { 255, 255, 255 } };
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(bars[(128 * w + i * 64 + 32) * 3 + c], colours[i][c]) << "bar " << i;
    stbi_image_free(bars);

    // The glow lives in its alpha: opaque at the centre, falling off with the distance
    // from it, nothing at the corners and the middles of the edges; white, so that a
    // material's colour tints it.
    stbi_uc* glow = stbi_load((dir / "glow.png").c_str(), &w, &h, &n, 4);
    ASSERT_NE(glow, nullptr);
    EXPECT_EQ(w, h);
    auto alpha = [&](int x, int y) { return int(glow[(y * w + x) * 4 + 3]); };
    EXPECT_GE(alpha(w / 2, h / 2), 250);
    for (const auto& [x, y] :
        { std::pair { 0, 0 }, std::pair { w - 1, h - 1 }, std::pair { w / 2, 0 }, std::pair { 0, h / 2 } })
        EXPECT_EQ(alpha(x, y), 0) << x << ", " << y;
    for (int d = w / 16; d + w / 16 < w * 5 / 16; d += w / 16) // along a diagonal, off the rays
        EXPECT_GT(alpha(w / 2 + d, h / 2 + d), alpha(w / 2 + d + w / 16, h / 2 + d + w / 16)) << d;
    EXPECT_EQ(glow[(h / 2 * w + w / 2) * 4], 255);
    stbi_image_free(glow);

    // DDS headers: magic, size, pixel format and the data length that follows.
    const auto dxt1 = readBytes(dir / "checker.dds");
    ASSERT_GE(dxt1.size(), 128u);
    EXPECT_EQ(std::string(dxt1.begin(), dxt1.begin() + 4), "DDS ");
    EXPECT_EQ(u32(dxt1, 4), 124u);
    EXPECT_EQ(u32(dxt1, 12), 256u); // height
    EXPECT_EQ(u32(dxt1, 16), 256u); // width
    EXPECT_EQ(std::string(dxt1.begin() + 84, dxt1.begin() + 88), "DXT1");
    EXPECT_EQ(dxt1.size(), 128u + 64 * 64 * 8);
    const auto argb = readBytes(dir / "grid.dds");
    ASSERT_GE(argb.size(), 128u);
    EXPECT_EQ(u32(argb, 80), 0x41u); // RGB with alpha
    EXPECT_EQ(u32(argb, 88), 32u);
    EXPECT_EQ(u32(argb, 92), 0x00FF0000u);
    EXPECT_EQ(argb.size(), 128u + 256 * 256 * 4);
    EXPECT_EQ(argb[128 + 3], 255); // opaque

    EXPECT_NE(run(bin + "demoart"), 0);
}
