// Decoding speed of the music: a 5-minute Ogg Vorbis file decoded from memory, measured
// against real time (the 300 seconds the music lasts). Target: at least 50 times faster.
#include "audio/AudioEngine.h"
#include "audio/MemoryDecoder.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int seconds = 300;
constexpr int rate = 44100;

struct GrowingFile {
    std::vector<unsigned char> bytes;
    sf_count_t position = 0;
};

sf_count_t fileLength(void* user) { return sf_count_t(static_cast<GrowingFile*>(user)->bytes.size()); }
sf_count_t fileSeek(sf_count_t offset, int whence, void* user)
{
    auto* file = static_cast<GrowingFile*>(user);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file->position : sf_count_t(file->bytes.size());
    return file->position = base + offset;
}
sf_count_t fileRead(void* out, sf_count_t count, void* user)
{
    auto* file = static_cast<GrowingFile*>(user);
    const sf_count_t n = std::max<sf_count_t>(0, std::min(count, sf_count_t(file->bytes.size()) - file->position));
    std::memcpy(out, file->bytes.data() + file->position, std::size_t(n));
    file->position += n;
    return n;
}
sf_count_t fileWrite(const void* in, sf_count_t count, void* user)
{
    auto* file = static_cast<GrowingFile*>(user);
    if (std::size_t(file->position + count) > file->bytes.size())
        file->bytes.resize(std::size_t(file->position + count));
    std::memcpy(file->bytes.data() + file->position, in, std::size_t(count));
    file->position += count;
    return count;
}
sf_count_t fileTell(void* user) { return static_cast<GrowingFile*>(user)->position; }

// Music-like material (chords with a little noise), so that the encoder has real work.
const std::vector<unsigned char>& fiveMinutesOfVorbis()
{
    static const std::vector<unsigned char> bytes = [] {
        GrowingFile file;
        SF_VIRTUAL_IO io { fileLength, fileSeek, fileRead, fileWrite, fileTell };
        SF_INFO info {};
        info.channels = 2;
        info.samplerate = rate;
        info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
        SNDFILE* handle = sf_open_virtual(&io, SFM_WRITE, &info, &file);
        std::mt19937 random(7);
        std::uniform_real_distribution<float> noise(-0.02f, 0.02f);
        std::vector<float> block(2 * rate);
        const double pi = 3.14159265358979323846;
        for (int s = 0; s < seconds; ++s) {
            const double root = 110.0 * std::pow(2.0, (s % 12) / 12.0);
            for (int i = 0; i < rate; ++i) {
                const double t = double(s) + double(i) / rate;
                const float chord = float(0.2 * std::sin(2 * pi * root * t) + 0.15 * std::sin(2 * pi * root * 1.25 * t)
                    + 0.1 * std::sin(2 * pi * root * 1.5 * t));
                block[2 * std::size_t(i)] = chord + noise(random);
                block[2 * std::size_t(i) + 1] = chord * 0.8f + noise(random);
            }
            sf_writef_float(handle, block.data(), rate);
        }
        sf_close(handle);
        return file.bytes;
    }();
    return bytes;
}

void decodeFiveMinutesOfVorbis(benchmark::State& state)
{
    const auto& file = fiveMinutesOfVorbis();
    std::vector<std::int16_t> block(2 * 4096);
    std::int64_t frames = 0;
    for (auto _ : state) {
        auto decoder = audio::MemoryDecoder::open(file.data(), file.size());
        frames = 0;
        for (int n; (n = decoder->read(block.data(), 4096)) > 0;)
            frames += n;
        benchmark::DoNotOptimize(block.data());
    }
    // Seconds of music per second of decoding: the ratio to real time.
    state.counters["timesRealTime"] = benchmark::Counter(double(frames) / rate * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["musicSeconds"] = double(frames) / rate;
}
BENCHMARK(decodeFiveMinutesOfVorbis)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same music played through the mixer in output-sized blocks of 1024 frames, as
// the audio thread does it (decoding, mixing, checking syncs).
void mixFiveMinutesOfVorbis(benchmark::State& state)
{
    const auto& file = fiveMinutesOfVorbis();
    audio::setManualOutput(true);
    audio::AudioEngine engine;
    engine.openOutput("");
    engine.setRunning(true);
    std::vector<std::int16_t> block(2 * 1024);
    std::int64_t frames = 0;
    for (auto _ : state) {
        const std::uint32_t stream = engine.createStream(file.data(), file.size());
        engine.play(stream, true);
        const std::int64_t length = engine.length(stream);
        for (frames = 0; frames < length; frames += 1024)
            audio::renderManualOutput(block.data(), 1024);
        engine.freeStream(stream);
    }
    audio::setManualOutput(false);
    state.counters["timesRealTime"] = benchmark::Counter(double(frames) / rate * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(mixFiveMinutesOfVorbis)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
