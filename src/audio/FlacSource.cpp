// FLAC (native and in Ogg) through libFLAC's stream decoder, reading the caller's
// bytes through its callbacks.
#include "audio/SoundSource.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace audio {

namespace {

// Decodes FLAC from a block of memory into interleaved float frames. open sets up libFLAC with
// static callbacks that get this object as their client pointer, and reads the metadata that
// supplies rate, channels, depth and length. After that, read has libFLAC decode one block at a
// time: writeFrame puts the block into pending_, and read hands it out in whatever amounts are
// asked for. seek drops what is pending and moves the decoder. The input bytes are borrowed and
// must outlive the source.
class FlacSource : public SoundSource {
public:
    FlacSource(const std::uint8_t* data, std::size_t size)
        : data_(data)
        , size_(size)
    {
    }

    ~FlacSource() override
    {
        if (decoder_)
            FLAC__stream_decoder_delete(decoder_);
    }

    bool open(bool ogg)
    {
        decoder_ = FLAC__stream_decoder_new();
        if (!decoder_)
            return false;
        const auto status = ogg ? FLAC__stream_decoder_init_ogg_stream(decoder_, readBytes, seekBytes,
                                tellBytes, lengthBytes, atEnd, writeFrame, metadata, error, this)
                                : FLAC__stream_decoder_init_stream(decoder_, readBytes, seekBytes, tellBytes,
                                    lengthBytes, atEnd, writeFrame, metadata, error, this);
        if (status != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            return false;
        // The metadata callback fills in these values during this call, so they can only be tested
        // after it. A stream without usable STREAMINFO leaves them at zero or below and is
        // refused.
        if (!FLAC__stream_decoder_process_until_end_of_metadata(decoder_) || rate_ <= 0 || channels_ <= 0
            || bits_ <= 0)
            return false;
        return true;
    }

    int read(float* out, int count) override
    {
        if (atEnd_)
            return 0;
        int done = 0;
        while (done < count) {
            if (pendingOffset_ < pending_.size()) {
                // Counts whole frames, not samples. If a block of 4096 frames is read 1000 at a
                // time, four reads get 1000 each, and the fifth takes the last 96 and then decodes
                // the next block.
                const std::size_t take = std::min<std::size_t>(
                    (pending_.size() - pendingOffset_) / std::size_t(channels_), std::size_t(count - done));
                std::copy_n(pending_.data() + pendingOffset_, take * std::size_t(channels_),
                    out + std::size_t(done) * std::size_t(channels_));
                pendingOffset_ += take * std::size_t(channels_);
                done += int(take);
                continue;
            }
            pending_.clear();
            pendingOffset_ = 0;
            // Tested only once pending_ is used up, so samples decoded before an error or the end
            // are still delivered.
            if (FLAC__stream_decoder_get_state(decoder_) == FLAC__STREAM_DECODER_END_OF_STREAM || failed_)
                break;
            if (!FLAC__stream_decoder_process_single(decoder_))
                break;
            // A successful step may yield no audio, for instance when it handled metadata, and
            // then the loop goes on. END_OF_STREAM and the states numbered after it, which include
            // the errors, end the read.
            if (pending_.empty()
                && FLAC__stream_decoder_get_state(decoder_) >= FLAC__STREAM_DECODER_END_OF_STREAM)
                break;
        }
        return done;
    }

    bool seek(std::int64_t frame) override
    {
        frame = std::clamp<std::int64_t>(frame, 0, frames_);
        // This has to happen before the seek, not after: libFLAC passes the block holding the
        // target frame to writeFrame during the seek itself, and clearing later would lose those
        // samples.
        pending_.clear();
        pendingOffset_ = 0;
        if (frame == frames_) {
            // Past the last sample: nothing more to read.
            atEnd_ = true;
            return true;
        }
        atEnd_ = false;
        // An earlier decoding error would otherwise keep read from decoding anything at the new
        // place.
        failed_ = false;
        if (FLAC__stream_decoder_seek_absolute(decoder_, FLAC__uint64(frame)))
            return true;
        // A failed seek leaves the decoder needing a flush before it decodes again.
        FLAC__stream_decoder_flush(decoder_);
        return false;
    }

private:
    static FlacSource& of(void* client) { return *static_cast<FlacSource*>(client); }

    static FLAC__StreamDecoderReadStatus readBytes(
        const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client)
    {
        FlacSource& s = of(client);
        // Hands over at most what is left, so position_ never passes size_.
        const std::size_t n = std::min(*bytes, s.size_ - s.position_);
        std::memcpy(buffer, s.data_ + s.position_, n);
        s.position_ += n;
        *bytes = n;
        // libFLAC expects the end to be reported with zero bytes; a last, shorter piece still
        // counts as CONTINUE.
        return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                      : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }
    static FLAC__StreamDecoderSeekStatus seekBytes(
        const FLAC__StreamDecoder*, FLAC__uint64 offset, void* client)
    {
        FlacSource& s = of(client);
        // An offset equal to the size is accepted and leaves nothing to read.
        if (offset > s.size_)
            return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
        s.position_ = std::size_t(offset);
        return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
    }
    static FLAC__StreamDecoderTellStatus tellBytes(
        const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client)
    {
        *offset = of(client).position_;
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }
    static FLAC__StreamDecoderLengthStatus lengthBytes(
        const FLAC__StreamDecoder*, FLAC__uint64* length, void* client)
    {
        *length = of(client).size_;
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }
    static FLAC__bool atEnd(const FLAC__StreamDecoder*, void* client)
    {
        return of(client).position_ >= of(client).size_;
    }

    static FLAC__StreamDecoderWriteStatus writeFrame(
        const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[], void* client)
    {
        FlacSource& s = of(client);
        // A block with a different channel count would not fit the interleaving read relies on, so
        // it is dropped and decoding goes on.
        if (s.atEnd_ || int(frame->header.channels) != s.channels_)
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        const int bits = frame->header.bits_per_sample ? int(frame->header.bits_per_sample) : s.bits_;
        // Scales to the range from -1 to just under 1. At 16 bits the divisor is 32768, so -32768
        // becomes -1.0 and 16384 becomes 0.5.
        const float scale = 1.0f / float(std::uint32_t(1) << (bits - 1));
        const unsigned blocksize = frame->header.blocksize;
        s.pending_.resize(std::size_t(blocksize) * std::size_t(s.channels_));
        // libFLAC delivers one array per channel, and this interleaves them: in stereo, frame 3 of
        // channel 1 goes to index 7.
        for (unsigned i = 0; i < blocksize; ++i)
            for (int c = 0; c < s.channels_; ++c)
                s.pending_[std::size_t(i) * std::size_t(s.channels_) + std::size_t(c)]
                    = float(buffer[c][i]) * scale;
        s.pendingOffset_ = 0;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    static void metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* client)
    {
        if (block->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;
        FlacSource& s = of(client);
        const auto& info = block->data.stream_info;
        s.rate_ = int(info.sample_rate);
        s.channels_ = int(info.channels);
        s.bits_ = int(info.bits_per_sample);
        // total_samples counts samples per channel, which is the number of frames.
        s.frames_ = std::int64_t(info.total_samples);
    }
    static void error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client)
    {
        // Stays set until a seek to a place before the end clears it.
        of(client).failed_ = true;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
    FLAC__StreamDecoder* decoder_ = nullptr;
    int bits_ = 0;
    bool failed_ = false;
    bool atEnd_ = false;
    std::vector<float> pending_;
    // Counted in samples, not frames, so it moves in multiples of the channel count.
    std::size_t pendingOffset_ = 0;
};

} // namespace

std::unique_ptr<SoundSource> openFlac(const std::uint8_t* data, std::size_t size)
{
    // Ogg pages begin with "OggS". Anything else is tried as native FLAC, and open fails if it is
    // not. The size test comes first so that short input is not read past its end.
    const bool ogg = size >= 4 && std::memcmp(data, "OggS", 4) == 0;
    auto source = std::make_unique<FlacSource>(data, size);
    if (!source->open(ogg))
        return nullptr;
    return source;
}

} // namespace audio
