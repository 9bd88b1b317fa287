// Decoding music from memory into 44.1 kHz 16-bit stereo.
#include "AudioFixtures.h"

#include "audio/MemoryDecoder.h"
#include "audio/SoundSource.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sys/resource.h>

using namespace musictest;

namespace {

std::vector<std::int16_t> decodeAll(audio::MemoryDecoder& decoder)
{
    std::vector<std::int16_t> out;
    std::vector<std::int16_t> block(2 * 777);
    for (;;) {
        const int n = decoder.read(block.data(), 777);
        out.insert(out.end(), block.begin(), block.begin() + 2 * n);
        if (n < 777)
            return out;
    }
}

// Frequency of one channel of interleaved stereo, from the upward zero crossings
// between its first and its last crossing, `skip` frames away from either end (where
// encoders put their delay and padding).
double measuredFrequency(const std::vector<std::int16_t>& stereo, int channel, std::size_t skip)
{
    const std::size_t frames = stereo.size() / 2;
    std::size_t first = 0, last = 0;
    int crossings = 0;
    for (std::size_t i = skip + 1; i + skip < frames; ++i) {
        if (stereo[2 * (i - 1) + std::size_t(channel)] < 0 && stereo[2 * i + std::size_t(channel)] >= 0) {
            if (crossings == 0)
                first = i;
            last = i;
            ++crossings;
        }
    }
    return crossings < 2 ? 0.0 : (crossings - 1) * 44100.0 / double(last - first);
}

struct LosslessCase {
    const char* name;
    int format;
};

class LosslessDecoding : public ::testing::TestWithParam<LosslessCase> {};

// A WAV file of 32-bit floats, written byte by byte (a sample may be anything, NaN too);
// `channels` is what the header claims.
std::vector<unsigned char> floatWav(const std::vector<float>& samples, int channels, int rate)
{
    std::vector<unsigned char> out;
    auto bytes = [&](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    const std::uint32_t dataBytes = std::uint32_t(samples.size() * 4);
    out = { 'R', 'I', 'F', 'F' };
    bytes(36 + dataBytes, 4);
    for (char c : std::string("WAVEfmt "))
        out.push_back(static_cast<unsigned char>(c));
    bytes(16, 4);
    bytes(3, 2); // IEEE float
    bytes(std::uint32_t(channels), 2);
    bytes(std::uint32_t(rate), 4);
    bytes(std::uint32_t(rate) * std::uint32_t(channels) * 4, 4);
    bytes(std::uint32_t(channels) * 4, 2);
    bytes(32, 2);
    for (char c : std::string("data"))
        out.push_back(static_cast<unsigned char>(c));
    bytes(dataBytes, 4);
    for (float f : samples) {
        std::uint32_t v;
        std::memcpy(&v, &f, 4);
        bytes(v, 4);
    }
    return out;
}

long peakMemoryKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

TEST_P(LosslessDecoding, GivesTheExactSamplesAndSeeksToAnyFrame)
{
    const int frames = 44100 * 3 / 2;
    const auto signal = testSignal(frames, 2);
    const auto file = encode(signal, 2, 44100, GetParam().format);
    auto decoder = audio::MemoryDecoder::open(file.data(), file.size());
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->lengthFrames(), frames);
    EXPECT_EQ(decodeAll(*decoder), signal);
    EXPECT_EQ(decoder->positionFrames(), frames);

    ASSERT_TRUE(decoder->seek(12345));
    std::vector<std::int16_t> block(2 * 100);
    ASSERT_EQ(decoder->read(block.data(), 100), 100);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), signal.begin() + 2 * 12345));
    EXPECT_EQ(decoder->positionFrames(), 12445);
}

INSTANTIATE_TEST_SUITE_P(Formats, LosslessDecoding,
    ::testing::Values(LosslessCase { "Wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16 },
        LosslessCase { "Wav24", SF_FORMAT_WAV | SF_FORMAT_PCM_24 },
        LosslessCase { "Wav32", SF_FORMAT_WAV | SF_FORMAT_PCM_32 },
        // Floats of 32 and 64 bits hold every 16-bit sample exactly.
        LosslessCase { "WavFloat", SF_FORMAT_WAV | SF_FORMAT_FLOAT },
        LosslessCase { "WavDouble", SF_FORMAT_WAV | SF_FORMAT_DOUBLE },
        LosslessCase { "WavExtensibleFloat", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT },
        LosslessCase { "Flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Decoding, FloatWavFilesOfOtherProgramsKeepTheirSignal)
{
    // As sox and most audio programs write them (with a fact chunk and no peak chunk).
    const int frames = 44100 / 2;
    const auto signal = testSignal(frames, 2);
    for (const char* bits : { "32", "64" }) {
        SCOPED_TRACE(bits);
        const auto file = encodeWithSox(signal, 2, 44100, "wav", std::string("-e floating-point -b ") + bits);
        auto decoder = audio::MemoryDecoder::open(file.data(), file.size());
        ASSERT_NE(decoder, nullptr);
        EXPECT_EQ(decoder->lengthFrames(), frames);
        EXPECT_EQ(decodeAll(*decoder), signal);
    }
}

TEST(Decoding, MonoPlaysOnBothSidesAndSurroundIsMixedDownToStereo)
{
    const int frames = 4410;
    const auto mono = testSignal(frames, 1);
    const auto monoFile = encode(mono, 1, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    auto decoder = audio::MemoryDecoder::open(monoFile.data(), monoFile.size());
    ASSERT_NE(decoder, nullptr);
    const auto monoOut = decodeAll(*decoder);
    ASSERT_EQ(monoOut.size(), 2u * frames);
    for (int i = 0; i < frames; ++i) {
        ASSERT_EQ(monoOut[2 * i], mono[i]);
        ASSERT_EQ(monoOut[2 * i + 1], mono[i]);
    }

    // Each layout in the WAV channel order, with the weight of each channel in the
    // left and the right side: centre and surrounds at -3 dB, the LFE left out.
    const double h = std::sqrt(0.5);
    struct Layout {
        const char* name;
        std::vector<double> left, right;
    };
    const Layout layouts[] = {
        { "3.0", { 1, 0, h }, { 0, 1, h } },
        { "quad", { 1, 0, h, 0 }, { 0, 1, 0, h } },
        { "5.0", { 1, 0, h, h, 0 }, { 0, 1, h, 0, h } },
        { "5.1", { 1, 0, h, 0, h, 0 }, { 0, 1, h, 0, 0, h } },
        { "7.1", { 1, 0, h, 0, h, 0, h, 0 }, { 0, 1, h, 0, 0, h, 0, h } },
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const int channels = int(layout.left.size());
        // Every channel its own signal at a quarter of full scale, so that no sum clips.
        std::vector<std::int16_t> samples(std::size_t(frames) * std::size_t(channels));
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                samples[std::size_t(i * channels + c)]
                    = std::int16_t(8000.0 * std::sin(0.01 * (c + 1) * i + c));
        const auto file = encode(samples, channels, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        decoder = audio::MemoryDecoder::open(file.data(), file.size());
        ASSERT_NE(decoder, nullptr);
        const auto out = decodeAll(*decoder);
        ASSERT_EQ(out.size(), 2u * frames);
        for (int i = 0; i < frames; ++i) {
            double left = 0, right = 0;
            for (int c = 0; c < channels; ++c) {
                left += layout.left[std::size_t(c)] * samples[std::size_t(i * channels + c)];
                right += layout.right[std::size_t(c)] * samples[std::size_t(i * channels + c)];
            }
            ASSERT_NEAR(out[2 * i], left, 1.0) << "frame " << i;
            ASSERT_NEAR(out[2 * i + 1], right, 1.0) << "frame " << i;
        }
    }
}

TEST(Decoding, SurroundOggChannelsAreTakenInTheirOwnOrder)
{
    // Vorbis and Opus keep 5.1 as L, C, R, BL, BR, LFE; the WAV order is L, R, C, LFE, BL, BR.
    std::vector<float> frame { 1, 2, 3, 4, 5, 6 };
    audio::vorbisToWavOrder(frame.data(), 1, 6);
    EXPECT_EQ(frame, (std::vector<float> { 1, 3, 2, 6, 4, 5 }));
    // Stereo and quad are the same in both.
    std::vector<float> quad { 1, 2, 3, 4 };
    audio::vorbisToWavOrder(quad.data(), 1, 4);
    EXPECT_EQ(quad, (std::vector<float> { 1, 2, 3, 4 }));
}

TEST(Decoding, OtherRatesAreResampledKeepingLengthAndPitch)
{
    for (const int rate : { 22050, 48000 }) {
        SCOPED_TRACE(rate);
        const int frames = rate * 2;
        const auto file = encode(testSignal(frames, 2, rate), 2, rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        auto decoder = audio::MemoryDecoder::open(file.data(), file.size());
        ASSERT_NE(decoder, nullptr);
        EXPECT_EQ(decoder->lengthFrames(), 88200);
        const auto out = decodeAll(*decoder);
        EXPECT_NEAR(double(out.size() / 2), 88200.0, 64.0);
        EXPECT_NEAR(measuredFrequency(out, 0, 1000), 440.0, 2.0);
        EXPECT_NEAR(measuredFrequency(out, 1, 1000), 660.0, 2.0);

        // After a seek the music continues from there (the resampler starts afresh).
        ASSERT_TRUE(decoder->seek(44100));
        std::vector<std::int16_t> block(2 * 100);
        EXPECT_EQ(decoder->read(block.data(), 100), 100);
        EXPECT_EQ(decoder->positionFrames(), 44200);
    }
}

TEST(Decoding, LossyFormatsDecodeCloseToTheSignal)
{
    struct Case {
        const char* name;
        int format;
    };
    for (const Case& c : { Case { "Ogg Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS }, Case { "Ogg Opus", SF_FORMAT_OGG | SF_FORMAT_OPUS },
             Case { "MP3", 0 } }) {
        SCOPED_TRACE(c.name);
        const int frames = 44100 * 2;
        const int rate = c.format == (SF_FORMAT_OGG | SF_FORMAT_OPUS) ? 48000 : 44100;
        std::vector<unsigned char> file;
        try {
            file = c.format ? encode(testSignal(rate * 2, 2, rate), 2, rate, c.format)
                            : encodeWithSox(testSignal(rate * 2, 2, rate), 2, rate, "mp3");
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
            continue;
        }
        auto decoder = audio::MemoryDecoder::open(file.data(), file.size());
        ASSERT_NE(decoder, nullptr);
        const auto out = decodeAll(*decoder);
        // Encoders may pad the end by a frame or two of their block size.
        EXPECT_NEAR(double(out.size() / 2), double(frames), 2048.0);
        EXPECT_NEAR(measuredFrequency(out, 0, 4000), 440.0, 3.0);
        EXPECT_NEAR(measuredFrequency(out, 1, 4000), 660.0, 3.0);
    }
}

TEST(Decoding, RejectsWhatIsNoMusic)
{
    const std::vector<unsigned char> text { 'n', 'o', 't', ' ', 'm', 'u', 's', 'i', 'c' };
    EXPECT_EQ(audio::MemoryDecoder::open(text.data(), text.size()), nullptr);
    EXPECT_EQ(audio::MemoryDecoder::open(text.data(), 0), nullptr);
    EXPECT_EQ(audio::MemoryDecoder::open(nullptr, 100), nullptr);
    // A header cut short of its data.
    auto wav = encode(testSignal(100, 2), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    wav.resize(20);
    EXPECT_EQ(audio::MemoryDecoder::open(wav.data(), wav.size()), nullptr);
}

// A sample that is no number (NaN, an infinity) plays as silence, also through the
// resampler, whose filter it would otherwise spoil for many samples around it.
TEST(Decoding, SamplesThatAreNoNumberPlayAsSilence)
{
    for (const int rate : { 44100, 48000 }) {
        SCOPED_TRACE(rate);
        std::vector<float> samples(2 * 4800, 0.25f);
        samples[2 * 1000] = std::numeric_limits<float>::quiet_NaN();
        samples[2 * 2000 + 1] = std::numeric_limits<float>::infinity();
        samples[2 * 3000] = -std::numeric_limits<float>::infinity();
        const auto file = floatWav(samples, 2, rate);
        auto decoder = audio::MemoryDecoder::open(file.data(), file.size());
        ASSERT_NE(decoder, nullptr);
        const auto out = decodeAll(*decoder);
        ASSERT_GT(out.size(), 2u * 4000);
        if (rate == 44100) {
            EXPECT_EQ(out[2 * 1000], 0);
            EXPECT_EQ(out[2 * 2000 + 1], 0);
            EXPECT_EQ(out[2 * 3000], 0);
            EXPECT_EQ(out[2 * 1001], 8192);
        }
        // Away from the ends, where the filter starts and stops: never far below silence.
        for (std::size_t i = 2 * 200; i < out.size() - 2 * 200; ++i)
            ASSERT_GT(out[i], -4096) << "sample " << i;
    }
}

// A header claiming 65535 channels costs memory for its samples, not for the channels:
// the decoder reads a bounded number of samples at a time.
TEST(Decoding, ManyChannelsCostNoMoreThanTheirSamples)
{
    const int channels = 65535;
    std::vector<float> samples(std::size_t(channels) * 8, 0.0f);
    for (std::size_t frame = 0; frame < 8; ++frame)
        samples[frame * channels] = samples[frame * channels + 1] = 0.5f;
    const auto file = floatWav(samples, channels, 44100);
    const long before = peakMemoryKiB();
    auto decoder = audio::MemoryDecoder::open(file.data(), file.size());
    ASSERT_NE(decoder, nullptr);
    const auto out = decodeAll(*decoder);
    EXPECT_LT(peakMemoryKiB() - before, 64 * 1024) << "KiB more at the peak";
    // Beyond 7.1 the first two channels play.
    ASSERT_EQ(out.size(), 16u);
    for (const std::int16_t sample : out)
        EXPECT_EQ(sample, 16384);
}
