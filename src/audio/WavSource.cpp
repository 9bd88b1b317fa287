// WAV files: integer PCM of 8, 16, 24 and 32 bits and IEEE floats of 32 and 64
// bits, plain or in the extensible format, read in place from the caller's bytes.
#include "audio/SoundSource.h"

#include <algorithm>
#include <cstring>

namespace audio {

namespace {

// Checks a RIFF/WAVE image held in memory, finds its format and its samples, and hands back a
// reader that converts them to floats on demand. openWav does the validation once and the reader
// relies on it: sample() picks a conversion from a float flag and a byte width that openWav has
// limited to known pairs. The reader points into the caller's bytes, so these must outlive it.
constexpr std::uint16_t formatPcm = 1;
constexpr std::uint16_t formatFloat = 3;
constexpr std::uint16_t formatExtensible = 0xFFFE;

// Puts the value together byte by byte, so neither the host's byte order nor the alignment of p
// matters: 44 AC gives 0xAC44, which is 44100.
std::uint16_t le16(const std::uint8_t* p)
{
    return std::uint16_t(p[0] | p[1] << 8);
}
std::uint32_t le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16
        | std::uint32_t(p[3]) << 24;
}

class WavSource : public SoundSource {
public:
    WavSource(const std::uint8_t* samples, std::int64_t frames, int rate, int channels, bool isFloat,
        int bytesPerSample)
        : samples_(samples)
        , isFloat_(isFloat)
        , bytesPerSample_(bytesPerSample)
    {
        rate_ = rate;
        channels_ = channels;
        frames_ = frames;
    }

    int read(float* out, int count) override
    {
        // The smaller of the frames left and the count asked for: 100 left and 512 asked gives
        // 100. A negative count becomes 0, and at the end the result is 0.
        const int n = int(std::clamp<std::int64_t>(frames_ - position_, 0, std::max(count, 0)));
        const std::size_t frameBytes = std::size_t(bytesPerSample_) * std::size_t(channels_);
        const std::uint8_t* in = samples_ + std::size_t(position_) * frameBytes;
        const std::size_t total = std::size_t(n) * std::size_t(channels_);
        for (std::size_t i = 0; i < total; ++i, in += bytesPerSample_)
            out[i] = sample(in);
        position_ += n;
        return n;
    }

    bool seek(std::int64_t frame) override
    {
        // A target past the end lands on the end, where the next read returns 0 frames.
        position_ = std::clamp<std::int64_t>(frame, 0, frames_);
        return true;
    }

private:
    float sample(const std::uint8_t* p) const
    {
        if (isFloat_) {
            if (bytesPerSample_ == 4) {
                float f;
                const std::uint32_t bits = le32(p);
                std::memcpy(&f, &bits, 4);
                return f;
            }
            double d;
            const std::uint64_t bits = std::uint64_t(le32(p)) | std::uint64_t(le32(p + 4)) << 32;
            std::memcpy(&d, &bits, 8);
            return float(d);
        }
        switch (bytesPerSample_) {
        case 1:
            return float(int(p[0]) - 128) / 128.0f; // 8-bit WAV samples are unsigned
        case 2:
            return float(std::int16_t(le16(p))) / 32768.0f;
        case 3:
            // The three bytes fill the top of a 32-bit word, so the shift back down by 8 carries
            // the sign along: FF FF FF becomes 0xFFFFFF00, then -1.
            return float(std::int32_t(
                             std::uint32_t(p[0]) << 8 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 24)
                       >> 8)
                / 8388608.0f;
        default:
            // Divided as a double, which holds all 32 bits; a float keeps only 24, so rounding
            // waits for the final conversion.
            return float(double(std::int32_t(le32(p))) / 2147483648.0);
        }
    }

    const std::uint8_t* samples_;
    bool isFloat_;
    int bytesPerSample_;
    std::int64_t position_ = 0;
};

} // namespace

std::unique_ptr<SoundSource> openWav(const std::uint8_t* data, std::size_t size)
{
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return nullptr;
    const std::uint8_t* format = nullptr;
    std::size_t formatSize = 0;
    const std::uint8_t* samples = nullptr;
    std::size_t sampleBytes = 0;
    std::size_t at = 12;
    // The walk ends at the first data chunk, so a format chunk has to come before it.
    while (at + 8 <= size && !samples) {
        const std::uint8_t* chunk = data + at;
        std::size_t length = le32(chunk + 4);
        const std::size_t available = size - at - 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length > available)
                return nullptr;
            format = chunk + 8;
            formatSize = length;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // Writers that stream leave the length unset or too long: the data runs to
            // the end of the file then.
            samples = chunk + 8;
            sampleBytes = std::min(length, available);
        }
        if (length > available)
            break;
        // Chunks are padded to an even size: a length of 5 advances by 8 + 5 + 1 = 14.
        at += 8 + length + (length & 1);
    }
    // The bit depth, the last field read from a plain format, ends at byte 16.
    if (!format || formatSize < 16 || !samples)
        return nullptr;
    std::uint16_t tag = le16(format);
    const int channels = le16(format + 2);
    const std::uint32_t rate = le32(format + 4);
    const int bits = le16(format + 14);
    if (tag == formatExtensible) {
        if (formatSize < 40)
            return nullptr;
        tag = le16(format + 24); // the sub-format GUID begins with the plain format tag
    }
    const bool isFloat = tag == formatFloat;
    const bool valid = (tag == formatPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32))
        || (isFloat && (bits == 32 || bits == 64));
    if (!valid || channels <= 0 || rate == 0 || rate > 768000)
        return nullptr;
    const int bytesPerSample = bits / 8;
    // The division drops an incomplete last frame: 10 bytes of 16-bit stereo make 2 frames.
    const std::int64_t frames
        = std::int64_t(sampleBytes / (std::size_t(bytesPerSample) * std::size_t(channels)));
    return std::make_unique<WavSource>(samples, frames, int(rate), channels, isFloat, bytesPerSample);
}

} // namespace audio
