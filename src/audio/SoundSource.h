// A music file held in memory, decoded at its own rate and channel count: the
// formats the player reads (WAV, FLAC, Ogg Vorbis, Ogg Opus, MP3) behind one
// interface. Channels come in the WAV order (front left, front right, centre, LFE,
// back left, back right, side left, side right), whatever order the format keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace audio {

class SoundSource {
public:
    virtual ~SoundSource() = default;

    int rate() const { return rate_; }
    int channels() const { return channels_; }
    // Length in frames at rate().
    std::int64_t frames() const { return frames_; }

    // Reads up to `count` frames of interleaved samples (full scale is 1.0); fewer
    // only at the end. A damaged stream ends early.
    virtual int read(float* out, int count) = 0;
    // Moves to a frame (clamped to the length); false when it cannot.
    virtual bool seek(std::int64_t frame) = 0;

protected:
    int rate_ = 0;
    int channels_ = 0;
    std::int64_t frames_ = 0;
};

// Opens the bytes (which must outlive the source) as whichever format they hold;
// nullptr when none recognises them or they hold no audio. `problem`, when given,
// receives why a recognised file cannot be played (a library it needs is missing).
std::unique_ptr<SoundSource> openSoundSource(
    const void* data, std::size_t size, std::string* problem = nullptr);

// The whole file decoded at once (the capture's music track), as the player plays it:
// at its own rate, layouts of more than two channels folded into stereo with the
// player's downmix, samples that are not finite numbers (NaN, infinities) as silence.
struct DecodedSound {
    int rate = 0;
    int channels = 0; // 1 or 2
    std::vector<float> interleaved;
};
bool decodeSound(const void* data, std::size_t size, DecodedSound& sound, std::string* problem = nullptr);

// Frames to read at once from a source of that many channels: a bounded number of
// samples, so that a header claiming 65535 channels costs no more than stereo does.
int blockFrames(int channels);
// Turns every sample that is not a finite number into silence.
void silenceNonFinite(float* samples, std::size_t count);

// One opener per format; each returns nullptr for bytes that are not its format.
std::unique_ptr<SoundSource> openWav(const std::uint8_t* data, std::size_t size);
std::unique_ptr<SoundSource> openFlac(const std::uint8_t* data, std::size_t size);
std::unique_ptr<SoundSource> openOggVorbis(const std::uint8_t* data, std::size_t size);
std::unique_ptr<SoundSource> openOggOpus(const std::uint8_t* data, std::size_t size);
std::unique_ptr<SoundSource> openMp3(const std::uint8_t* data, std::size_t size, std::string* problem);

// Reorders interleaved frames from the Vorbis channel order (used by Vorbis and
// Opus) into the WAV order.
void vorbisToWavOrder(float* samples, int frames, int channels);

} // namespace audio
