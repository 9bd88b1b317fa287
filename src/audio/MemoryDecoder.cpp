// Music decoding from memory: libsndfile reads the file through virtual I/O over the
// caller's bytes; other rates are resampled with libswresample.
#include "audio/MemoryDecoder.h"

#include <sndfile.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <vector>

namespace audio {

namespace {

struct MemoryFile {
    const unsigned char* data;
    sf_count_t size;
    sf_count_t position;
};

sf_count_t memoryLength(void* user) { return static_cast<MemoryFile*>(user)->size; }

sf_count_t memorySeek(sf_count_t offset, int whence, void* user)
{
    auto* file = static_cast<MemoryFile*>(user);
    sf_count_t target = offset;
    if (whence == SEEK_CUR)
        target = file->position + offset;
    else if (whence == SEEK_END)
        target = file->size + offset;
    if (target < 0 || target > file->size)
        return -1;
    file->position = target;
    return target;
}

sf_count_t memoryRead(void* out, sf_count_t count, void* user)
{
    auto* file = static_cast<MemoryFile*>(user);
    const sf_count_t n = std::clamp<sf_count_t>(file->size - file->position, 0, std::max<sf_count_t>(count, 0));
    std::memcpy(out, file->data + file->position, std::size_t(n));
    file->position += n;
    return n;
}

sf_count_t memoryWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t memoryTell(void* user) { return static_cast<MemoryFile*>(user)->position; }

constexpr int chunkFrames = 1024;

} // namespace

struct MemoryDecoder::Source {
    MemoryFile file {};
    SF_VIRTUAL_IO io {};
    SF_INFO info {};
    SNDFILE* handle = nullptr;
    std::vector<std::int16_t> shortScratch;
    std::vector<float> floatScratch;

    ~Source()
    {
        if (handle)
            sf_close(handle);
    }
};

struct MemoryDecoder::Resampler {
    SwrContext* context = nullptr;
    std::vector<float> input;
    std::vector<std::int16_t> pending;
    std::size_t pendingOffset = 0; // in samples
    bool flushed = false;

    ~Resampler() { swr_free(&context); }
};

MemoryDecoder::MemoryDecoder() = default;
MemoryDecoder::~MemoryDecoder() = default;

std::unique_ptr<MemoryDecoder> MemoryDecoder::open(const void* data, std::size_t size)
{
    if (!data || size == 0)
        return nullptr;
    std::unique_ptr<MemoryDecoder> decoder(new MemoryDecoder);
    decoder->source_ = std::make_unique<Source>();
    Source& source = *decoder->source_;
    source.file = { static_cast<const unsigned char*>(data), sf_count_t(size), 0 };
    source.io = { memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell };
    source.handle = sf_open_virtual(&source.io, SFM_READ, &source.info, &source.file);
    if (!source.handle || source.info.channels <= 0 || source.info.samplerate <= 0)
        return nullptr;
    // Lossy decoders produce floats that can overshoot full scale; clip rather than wrap.
    sf_command(source.handle, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    source.shortScratch.resize(std::size_t(chunkFrames) * std::size_t(source.info.channels));
    source.floatScratch.resize(std::size_t(chunkFrames) * std::size_t(source.info.channels));

    const std::int64_t rate = source.info.samplerate;
    const std::int64_t frames = std::max<sf_count_t>(source.info.frames, 0);
    decoder->lengthFrames_ = rate == outputRate ? frames : frames * outputRate / rate;

    if (rate != outputRate) {
        auto resampler = std::make_unique<Resampler>();
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        if (swr_alloc_set_opts2(&resampler->context, &stereo, AV_SAMPLE_FMT_S16, outputRate, &stereo,
                AV_SAMPLE_FMT_FLT, int(rate), 0, nullptr)
                < 0
            || swr_init(resampler->context) < 0)
            return nullptr;
        resampler->input.resize(std::size_t(chunkFrames) * 2);
        decoder->resampler_ = std::move(resampler);
    }
    return decoder;
}

int MemoryDecoder::readSourceStereo(float* out, int frames)
{
    Source& source = *source_;
    const int channels = source.info.channels;
    const int n = int(sf_readf_float(source.handle, source.floatScratch.data(), std::min(frames, chunkFrames)));
    for (int i = 0; i < n; ++i) {
        const float* frame = source.floatScratch.data() + std::size_t(i) * std::size_t(channels);
        out[2 * i] = frame[0];
        out[2 * i + 1] = channels == 1 ? frame[0] : frame[1];
    }
    return std::max(n, 0);
}

int MemoryDecoder::read(std::int16_t* out, int frames)
{
    int done = 0;
    if (!resampler_) {
        Source& source = *source_;
        const int channels = source.info.channels;
        while (done < frames) {
            const int want = std::min(frames - done, chunkFrames);
            int n;
            if (channels == 2) {
                n = int(sf_readf_short(source.handle, out + 2 * done, want));
            } else {
                // Mono plays on both sides; of more channels, the first two are left and right.
                n = int(sf_readf_short(source.handle, source.shortScratch.data(), want));
                for (int i = 0; i < n; ++i) {
                    const std::int16_t* frame = source.shortScratch.data() + std::size_t(i) * std::size_t(channels);
                    out[2 * (done + i)] = frame[0];
                    out[2 * (done + i) + 1] = channels == 1 ? frame[0] : frame[1];
                }
            }
            if (n <= 0)
                break;
            done += n;
        }
    } else {
        Resampler& r = *resampler_;
        while (done < frames) {
            const std::size_t available = r.pending.size() - r.pendingOffset;
            if (available > 0) {
                const std::size_t take = std::min<std::size_t>(available / 2, std::size_t(frames - done));
                std::memcpy(out + 2 * done, r.pending.data() + r.pendingOffset, take * 2 * sizeof(std::int16_t));
                r.pendingOffset += take * 2;
                done += int(take);
                continue;
            }
            if (r.flushed)
                break;
            const int n = readSourceStereo(r.input.data(), chunkFrames);
            const std::uint8_t* in = n > 0 ? reinterpret_cast<const std::uint8_t*>(r.input.data()) : nullptr;
            const int capacity = swr_get_out_samples(r.context, n) + 16;
            r.pending.resize(std::size_t(capacity) * 2);
            std::uint8_t* outPlane = reinterpret_cast<std::uint8_t*>(r.pending.data());
            const int converted = swr_convert(r.context, &outPlane, capacity, n > 0 ? &in : nullptr, n);
            r.pending.resize(std::size_t(std::max(converted, 0)) * 2);
            r.pendingOffset = 0;
            if (n <= 0)
                r.flushed = true;
        }
    }
    position_ += done;
    return done;
}

bool MemoryDecoder::seek(std::int64_t frame)
{
    Source& source = *source_;
    frame = std::clamp<std::int64_t>(frame, 0, lengthFrames_);
    const std::int64_t rate = source.info.samplerate;
    const sf_count_t sourceFrame = rate == outputRate ? frame : frame * rate / outputRate;
    if (sf_seek(source.handle, sourceFrame, SEEK_SET) < 0)
        return false;
    if (resampler_) {
        // Start the filter afresh: the samples it holds belong to the old position.
        swr_close(resampler_->context);
        swr_init(resampler_->context);
        resampler_->pending.clear();
        resampler_->pendingOffset = 0;
        resampler_->flushed = false;
    }
    position_ = frame;
    return true;
}

} // namespace audio
