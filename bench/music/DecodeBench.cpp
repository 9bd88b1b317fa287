// Decoding speed of the music: a 5-minute Ogg Vorbis file decoded from memory, measured
// against real time (the 300 seconds the music lasts). Target: at least 50 times faster.
#include "audio/AudioEngine.h"
#include "audio/MemoryDecoder.h"
#include "AudioFixtures.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int seconds = 300;
constexpr int rate = 44100;

// Music-like material (chords with a little noise), so that the encoder has real work.
const std::vector<unsigned char>& fiveMinutesOfVorbis()
{
    static const std::vector<unsigned char> bytes = [] {
        std::mt19937 random(7);
        std::uniform_real_distribution<double> noise(-0.02, 0.02);
        std::vector<std::int16_t> samples(std::size_t(2) * rate * seconds);
        const double pi = 3.14159265358979323846;
        for (int s = 0; s < seconds; ++s) {
            const double root = 110.0 * std::pow(2.0, (s % 12) / 12.0);
            for (int i = 0; i < rate; ++i) {
                const double t = double(s) + double(i) / rate;
                const double chord = 0.2 * std::sin(2 * pi * root * t) + 0.15 * std::sin(2 * pi * root * 1.25 * t)
                    + 0.1 * std::sin(2 * pi * root * 1.5 * t);
                const std::size_t at = 2 * (std::size_t(s) * rate + std::size_t(i));
                samples[at] = std::int16_t(std::lround((chord + noise(random)) * 32767));
                samples[at + 1] = std::int16_t(std::lround((chord * 0.8 + noise(random)) * 32767));
            }
        }
        return musictest::encode(samples, 2, rate, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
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
