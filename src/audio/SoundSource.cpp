// Choosing the decoder by the file's first bytes.
#include "audio/SoundSource.h"

#include "audio/StereoDownmix.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace audio {

namespace {

bool startsWith(const std::uint8_t* data, std::size_t size, const char* magic, std::size_t at = 0)
{
    const std::size_t length = std::strlen(magic);
    return size >= at + length && std::memcmp(data + at, magic, length) == 0;
}

} // namespace

std::unique_ptr<SoundSource> openSoundSource(const void* data, std::size_t size, std::string* problem)
{
    if (!data || size == 0)
        return nullptr;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::unique_ptr<SoundSource> source;
    if (startsWith(bytes, size, "RIFF") && startsWith(bytes, size, "WAVE", 8))
        source = openWav(bytes, size);
    else if (startsWith(bytes, size, "fLaC") || (startsWith(bytes, size, "ID3") && size > 10))
        source = openFlac(bytes, size);
    else if (startsWith(bytes, size, "OggS")) {
        source = openOggVorbis(bytes, size);
        if (!source)
            source = openOggOpus(bytes, size);
        if (!source)
            source = openFlac(bytes, size);
    }
    // MP3 has no signature of its own: any other bytes are tried as MPEG audio
    // (an ID3 tag also stands before some FLAC files, tried first above).
    if (!source && !startsWith(bytes, size, "RIFF") && !startsWith(bytes, size, "fLaC")
        && !startsWith(bytes, size, "OggS"))
        source = openMp3(bytes, size, problem);
    if (source && (source->rate() <= 0 || source->channels() <= 0))
        return nullptr;
    return source;
}

bool decodeSound(const void* data, std::size_t size, DecodedSound& sound, std::string* problem)
{
    auto source = openSoundSource(data, size, problem);
    if (!source)
        return false;
    const int channels = source->channels();
    sound.rate = source->rate();
    sound.channels = std::min(channels, 2);
    sound.interleaved.clear();
    // Blocks of a bounded number of samples, whatever number of channels the header claims.
    const int block = blockFrames(channels);
    std::vector<float> buffer(std::size_t(block) * std::size_t(channels));
    for (;;) {
        const int n = source->read(buffer.data(), block);
        silenceNonFinite(buffer.data(), std::size_t(n) * std::size_t(channels));
        if (channels > 2)
            downmixToStereo(buffer.data(), channels, n, buffer.data());
        sound.interleaved.insert(sound.interleaved.end(), buffer.begin(),
            buffer.begin() + std::ptrdiff_t(n) * std::ptrdiff_t(sound.channels));
        if (n < block)
            return true;
    }
}

int blockFrames(int channels)
{
    constexpr int blockSamples = 16384;
    return std::max(1, blockSamples / std::max(channels, 1));
}

void silenceNonFinite(float* samples, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isfinite(samples[i]))
            samples[i] = 0.0f;
    }
}

void vorbisToWavOrder(float* samples, int frames, int channels)
{
    // For each channel count: the Vorbis channel that goes to each WAV position.
    static constexpr int orders[9][8] = {
        {}, { 0 }, { 0, 1 }, { 0, 2, 1 }, // L C R -> L R C
        { 0, 1, 2, 3 }, // quad is the same
        { 0, 2, 1, 3, 4 }, // L C R BL BR -> L R C BL BR
        { 0, 2, 1, 5, 3, 4 }, // L C R BL BR LFE -> L R C LFE BL BR
        { 0, 2, 1, 6, 5, 3, 4 }, // L C R SL SR BC LFE -> L R C LFE BC SL SR
        { 0, 2, 1, 7, 5, 6, 3, 4 }, // L C R SL SR BL BR LFE -> L R C LFE BL BR SL SR
    };
    if (channels < 3 || channels > 8 || channels == 4)
        return;
    const int* order = orders[channels];
    float frame[8];
    for (int i = 0; i < frames; ++i) {
        float* f = samples + std::ptrdiff_t(i) * channels;
        std::copy(f, f + channels, frame);
        for (int c = 0; c < channels; ++c)
            f[c] = frame[order[c]];
    }
}

} // namespace audio
