// Decodes a whole music file held in memory (WAV, FLAC, Ogg Vorbis, Opus, MP3) into
// 44.1 kHz 16-bit stereo, the one format the audio output plays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace audio {

// The output format of every decoder and of the audio output.
constexpr int outputRate = 44100;
constexpr int outputChannels = 2;
constexpr int bytesPerFrame = 4;

class MemoryDecoder {
public:
    // Opens the bytes (which must outlive the decoder); nullptr when no decoder
    // recognises them or they hold no audio.
    static std::unique_ptr<MemoryDecoder> open(const void* data, std::size_t size);
    ~MemoryDecoder();

    MemoryDecoder(const MemoryDecoder&) = delete;
    MemoryDecoder& operator=(const MemoryDecoder&) = delete;

    // Fills up to `frames` interleaved stereo frames; returns the number written, fewer
    // only at the end of the music.
    int read(std::int16_t* out, int frames);
    // Moves to an output frame (clamped to the length). False when the file cannot seek.
    bool seek(std::int64_t frame);
    // Length in output frames (44.1 kHz).
    std::int64_t lengthFrames() const { return lengthFrames_; }
    std::int64_t positionFrames() const { return position_; }

private:
    struct Source;
    struct Resampler;
    MemoryDecoder();
    int readSourceStereo(float* out, int frames);
    // Refills the resampler's input from the source, then with the silence that
    // flushes the filter; false once both are used up.
    bool fillResamplerInput();

    std::unique_ptr<Source> source_;
    std::unique_ptr<Resampler> resampler_;
    std::int64_t lengthFrames_ = 0;
    std::int64_t position_ = 0;
};

} // namespace audio
