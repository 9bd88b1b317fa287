// Ogg Vorbis through libvorbisfile and Ogg Opus through libopusfile, both reading
// the caller's bytes in place.
#include "audio/SoundSource.h"

#include <opus/opusfile.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace audio {

namespace {

// Decodes Ogg Vorbis and Ogg Opus from memory into interleaved floats in the WAV channel order.
// The Vorbis source reads through callbacks onto a MemoryReader, which refuses any move outside 0
// to size, so its count of remaining bytes cannot wrap; the Opus source uses opusfile's own memory
// reader. In both, open() must succeed before read() or seek(), since it sets up the decoder and
// the channel count and length. Both read() methods loop, because the libraries may return fewer
// frames than asked for.
struct MemoryReader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;

    std::size_t read(void* out, std::size_t bytes)
    {
        const std::size_t n = std::min(bytes, size - position);
        std::memcpy(out, data + position, n);
        position += n;
        return n;
    }
    int seek(std::int64_t offset, int whence)
    {
        const std::int64_t base = whence == SEEK_CUR ? std::int64_t(position)
            : whence == SEEK_END                     ? std::int64_t(size)
                                                     : 0;
        const std::int64_t target = base + offset;
        if (target < 0 || target > std::int64_t(size))
            return -1;
        position = std::size_t(target);
        return 0;
    }
};

class VorbisSource : public SoundSource {
public:
    VorbisSource(const std::uint8_t* data, std::size_t size)
        : reader_ { data, size }
    {
    }
    ~VorbisSource() override
    {
        // ov_clear may only see a file that was really opened, which is what open_ records.
        if (open_)
            ov_clear(&file_);
    }

    bool open()
    {
        // There is no close callback, as the caller owns the bytes.
        const ov_callbacks callbacks {
            [](void* out, size_t size, size_t count, void* user) -> size_t {
                // Like fread, this returns whole items and not bytes; a size of 0 is answered
                // first to avoid dividing by it.
                return size ? static_cast<MemoryReader*>(user)->read(out, size * count) / size : 0;
            },
            [](void* user, ogg_int64_t offset, int whence) {
                return static_cast<MemoryReader*>(user)->seek(offset, whence);
            },
            nullptr,
            [](void* user) -> long { return long(static_cast<MemoryReader*>(user)->position); },
        };
        // The library keeps the address of reader_ for its callbacks, so this object must stay
        // where it is while the file is open.
        if (ov_open_callbacks(&reader_, &file_, nullptr, 0, callbacks) != 0)
            return false;
        open_ = true;
        const vorbis_info* info = ov_info(&file_, -1);
        if (!info)
            return false;
        rate_ = int(info->rate);
        channels_ = info->channels;
        // Link -1 means the total over all chained streams; a negative error code becomes 0.
        frames_ = std::max<std::int64_t>(ov_pcm_total(&file_, -1), 0);
        return true;
    }

    int read(float* out, int count) override
    {
        int done = 0;
        while (done < count) {
            float** planes = nullptr;
            int section = 0;
            // The planes are the library's own buffers, one per channel, so they are copied out
            // before the next call. `section` tells which chained stream the samples came from.
            const long n = ov_read_float(&file_, &planes, count - done, &section);
            if (n == OV_HOLE)
                continue; // a gap in the stream: go on after it
            if (n <= 0)
                break;
            // A chained file may change its channel count; only the first layout is played.
            const vorbis_info* info = ov_info(&file_, section);
            // The smaller count keeps the copy within the planes this stream has and within the
            // frame width the caller made room for.
            const int channels = info ? std::min(info->channels, channels_) : channels_;
            float* frame = out + std::ptrdiff_t(done) * channels_;
            for (long i = 0; i < n; ++i, frame += channels_) {
                for (int c = 0; c < channels_; ++c)
                    frame[c] = c < channels ? planes[c][i] : 0.0f;
            }
            // Only the new frames are reordered; a second pass over earlier ones would move their
            // channels again.
            vorbisToWavOrder(out + std::ptrdiff_t(done) * channels_, int(n), channels_);
            done += int(n);
        }
        return done;
    }

    bool seek(std::int64_t frame) override
    {
        return ov_pcm_seek(&file_, std::clamp<std::int64_t>(frame, 0, frames_)) == 0;
    }

private:
    MemoryReader reader_;
    OggVorbis_File file_ {};
    bool open_ = false;
};

class OpusSource : public SoundSource {
public:
    ~OpusSource() override
    {
        if (file_)
            op_free(file_);
    }

    bool open(const std::uint8_t* data, std::size_t size)
    {
        // The bytes are not copied, so they must outlive the source.
        file_ = op_open_memory(data, size, nullptr);
        if (!file_)
            return false;
        rate_ = 48000; // Opus always decodes at 48 kHz
        channels_ = op_channel_count(file_, -1);
        frames_ = std::max<std::int64_t>(op_pcm_total(file_, -1), 0);
        // Eight is the largest layout vorbisToWavOrder has an order for.
        return channels_ > 0 && channels_ <= 8;
    }

    int read(float* out, int count) override
    {
        int done = 0;
        while (done < count) {
            int link = 0;
            // The capacity is given in floats but the result is in frames: 100 missing frames of 6
            // channels offer room for 600 floats, and a result of 60 means 360 were written.
            const int n = op_read_float(
                file_, out + std::ptrdiff_t(done) * channels_, (count - done) * channels_, &link);
            if (n == OP_HOLE)
                continue;
            if (n <= 0)
                break;
            // The link is known only after the read, so frames of another layout may already be in
            // the buffer; they are left out of the returned count.
            if (op_channel_count(file_, link) != channels_)
                break; // a chained stream of another layout: the music ends there
            vorbisToWavOrder(out + std::ptrdiff_t(done) * channels_, n, channels_);
            done += n;
        }
        return done;
    }

    bool seek(std::int64_t frame) override
    {
        return op_pcm_seek(file_, std::clamp<std::int64_t>(frame, 0, frames_)) == 0;
    }

private:
    OggOpusFile* file_ = nullptr;
};

} // namespace

// An Ogg file with another codec inside gives nullptr here, and openSoundSource then tries Opus
// and after that FLAC.
std::unique_ptr<SoundSource> openOggVorbis(const std::uint8_t* data, std::size_t size)
{
    auto source = std::make_unique<VorbisSource>(data, size);
    if (!source->open())
        return nullptr;
    return source;
}

std::unique_ptr<SoundSource> openOggOpus(const std::uint8_t* data, std::size_t size)
{
    auto source = std::make_unique<OpusSource>();
    // On failure the source is destroyed on return, which frees the file if it had been opened but
    // its channel count was refused.
    if (!source->open(data, size))
        return nullptr;
    return source;
}

} // namespace audio
