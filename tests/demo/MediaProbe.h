// Reads a video file back for the tests: its streams, durations, decoded
// pictures at chosen frames and the loudness of its sound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ProbedPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb; // top row first
    const std::uint8_t* at(int x, int y) const { return rgb.data() + (std::size_t(y) * width + x) * 3; }
};

struct MediaProbe {
    bool ok = false;
    std::string videoCodec;
    std::string audioCodec;
    int width = 0;
    int height = 0;
    double fps = 0;
    double videoSeconds = 0; // frames decoded / frame rate
    int videoFrames = 0;
    double audioSeconds = 0; // samples decoded / sample rate
    int sampleRate = 0;
    int channels = 0;
    double audioRms = 0;
    std::vector<ProbedPicture> pictures; // the frames asked for, in order asked

    // Decodes the whole file; keeps the pictures of the listed frame numbers
    // and, when audioWindow is given, the RMS of the sound from its start to its end (s).
    static MediaProbe read(const std::string& path, const std::vector<int>& keepFrames = {},
        double audioFrom = 0, double audioTo = 1e9);
};
