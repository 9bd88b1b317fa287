// The soundtrack synthesizer: note events of an arrangement rendered by a few
// small instruments into a stereo mix, then mastered.
#pragma once

#include <cstdint>
#include <vector>

struct StereoBuffer {
    std::vector<float> left;
    std::vector<float> right;

    explicit StereoBuffer(std::size_t frames = 0)
        : left(frames)
        , right(frames)
    {
    }
    std::size_t frames() const { return left.size(); }
    // Adds a mono signal at a pan position (-1 left .. 1 right, equal power).
    void add(std::size_t at, const std::vector<float>& mono, float gain, float pan);
    void mixIn(const StereoBuffer& other, float gain);
    float peak() const;
    std::vector<float> interleaved() const;
};

namespace Song {

constexpr int sampleRate = 44100;
constexpr int defaultBars = 36;
constexpr double bpm = 120.0;
constexpr double barSeconds = 4 * 60.0 / bpm;
// The master's highest sample value (-1.5 dBFS): decoders of lossy formats
// overshoot a little, so full scale is never approached.
constexpr float masterPeak = 0.84f;

// Renders the first `bars` bars of the arrangement (later bars repeat the
// middle of it), the last bar fading out, mastered to masterPeak.
StereoBuffer render(int bars);

} // namespace Song
