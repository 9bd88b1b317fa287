// Music decoding from memory: the format's decoder gives floats at the file's rate
// and layout; they are folded into stereo and, at other rates, resampled with the
// Speex resampler.
#include "audio/MemoryDecoder.h"

#include "audio/SoundSource.h"
#include "audio/StereoDownmix.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace audio {

namespace {

constexpr int chunkFrames = 1024;

std::int16_t toShort(float sample)
{
    // Exact for samples that were 16-bit; lossy decoders overshoot full scale, so clip.
    return std::int16_t(std::clamp(std::lrint(sample * 32768.0f), -32768L, 32767L));
}

} // namespace

struct MemoryDecoder::Source {
    std::unique_ptr<SoundSource> sound;
    std::vector<float> scratch;
    int scratchFrames = 0;
};

struct MemoryDecoder::Resampler {
    SpeexResamplerState* state = nullptr;
    std::vector<float> input; // stereo frames from the source
    int inputCount = 0;
    int inputOffset = 0;
    std::vector<float> output;
    bool sourceDone = false;
    int paddingLeft = 0; // silence still to feed after the music, to flush the filter

    ~Resampler()
    {
        if (state)
            speex_resampler_destroy(state);
    }

    // Afresh, as at the start: the filter's memory belongs to another position.
    void restart()
    {
        speex_resampler_reset_mem(state);
        // The filter's delay is dropped, so that output frame n is input time n.
        speex_resampler_skip_zeros(state);
        inputCount = inputOffset = 0;
        sourceDone = false;
        paddingLeft = 0;
    }
};

MemoryDecoder::MemoryDecoder() = default;
MemoryDecoder::~MemoryDecoder() = default;

std::unique_ptr<MemoryDecoder> MemoryDecoder::open(const void* data, std::size_t size)
{
    auto sound = openSoundSource(data, size);
    if (!sound)
        return nullptr;
    std::unique_ptr<MemoryDecoder> decoder(new MemoryDecoder);
    decoder->source_ = std::make_unique<Source>();
    Source& source = *decoder->source_;
    // Fewer frames at a time for many channels: a bounded number of samples.
    source.scratchFrames = std::min(chunkFrames, blockFrames(sound->channels()));
    source.scratch.resize(std::size_t(source.scratchFrames) * std::size_t(sound->channels()));
    const std::int64_t rate = sound->rate();
    const std::int64_t frames = sound->frames();
    decoder->lengthFrames_ = rate == outputRate ? frames : frames * outputRate / rate;
    source.sound = std::move(sound);

    if (rate != outputRate) {
        auto resampler = std::make_unique<Resampler>();
        int error = 0;
        resampler->state = speex_resampler_init(
            2, spx_uint32_t(rate), outputRate, SPEEX_RESAMPLER_QUALITY_DESKTOP, &error);
        if (!resampler->state)
            return nullptr;
        resampler->input.resize(std::size_t(chunkFrames) * 2);
        resampler->output.resize(std::size_t(chunkFrames) * 2);
        resampler->restart();
        decoder->resampler_ = std::move(resampler);
    }
    return decoder;
}

int MemoryDecoder::readSourceStereo(float* out, int frames)
{
    Source& source = *source_;
    const int n = source.sound->read(source.scratch.data(), std::min(frames, source.scratchFrames));
    // A sample that is no number plays as silence (and does not spoil the resampler's filter).
    silenceNonFinite(source.scratch.data(), std::size_t(n) * std::size_t(source.sound->channels()));
    downmixToStereo(source.scratch.data(), source.sound->channels(), n, out);
    return n;
}

bool MemoryDecoder::fillResamplerInput()
{
    Resampler& r = *resampler_;
    r.inputOffset = r.inputCount = 0;
    if (!r.sourceDone) {
        r.inputCount = readSourceStereo(r.input.data(), chunkFrames);
        if (r.inputCount > 0)
            return true;
        r.sourceDone = true;
        r.paddingLeft = speex_resampler_get_input_latency(r.state) + 1;
    }
    r.inputCount = std::min(r.paddingLeft, chunkFrames);
    r.paddingLeft -= r.inputCount;
    std::fill_n(r.input.begin(), 2 * r.inputCount, 0.0f);
    return r.inputCount > 0;
}

int MemoryDecoder::read(std::int16_t* out, int frames)
{
    int done = 0;
    if (!resampler_) {
        float stereo[2 * chunkFrames];
        while (done < frames) {
            const int n = readSourceStereo(stereo, std::min(frames - done, chunkFrames));
            if (n <= 0)
                break;
            for (int i = 0; i < 2 * n; ++i)
                out[2 * done + i] = toShort(stereo[i]);
            done += n;
        }
    } else {
        Resampler& r = *resampler_;
        // The length is the music's at the output rate: the filter's tail beyond it is cut.
        const int wanted
            = int(std::min<std::int64_t>(frames, std::max<std::int64_t>(lengthFrames_ - position_, 0)));
        while (done < wanted) {
            if (r.inputOffset == r.inputCount && !fillResamplerInput())
                break;
            spx_uint32_t inFrames = spx_uint32_t(r.inputCount - r.inputOffset);
            spx_uint32_t outFrames = spx_uint32_t(std::min(wanted - done, chunkFrames));
            speex_resampler_process_interleaved_float(
                r.state, r.input.data() + 2 * r.inputOffset, &inFrames, r.output.data(), &outFrames);
            for (spx_uint32_t i = 0; i < 2 * outFrames; ++i)
                out[2 * done + int(i)] = toShort(r.output[i]);
            r.inputOffset += int(inFrames);
            done += int(outFrames);
        }
    }
    position_ += done;
    return done;
}

bool MemoryDecoder::seek(std::int64_t frame)
{
    SoundSource& sound = *source_->sound;
    frame = std::clamp<std::int64_t>(frame, 0, lengthFrames_);
    const std::int64_t rate = sound.rate();
    const std::int64_t sourceFrame = rate == outputRate ? frame : frame * rate / outputRate;
    if (!sound.seek(sourceFrame))
        return false;
    if (resampler_)
        resampler_->restart();
    position_ = frame;
    return true;
}

} // namespace audio
