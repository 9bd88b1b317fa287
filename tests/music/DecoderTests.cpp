// Decoding music from memory into 44.1 kHz 16-bit stereo.
#include "AudioFixtures.h"

#include "audio/MemoryDecoder.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>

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
        LosslessCase { "Flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Decoding, MonoPlaysOnBothSidesAndMoreChannelsKeepTheFirstTwo)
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

    const auto quad = testSignal(frames, 4);
    const auto quadFile = encode(quad, 4, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    decoder = audio::MemoryDecoder::open(quadFile.data(), quadFile.size());
    ASSERT_NE(decoder, nullptr);
    const auto quadOut = decodeAll(*decoder);
    ASSERT_EQ(quadOut.size(), 2u * frames);
    for (int i = 0; i < frames; ++i) {
        ASSERT_EQ(quadOut[2 * i], quad[4 * i]);
        ASSERT_EQ(quadOut[2 * i + 1], quad[4 * i + 1]);
    }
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
