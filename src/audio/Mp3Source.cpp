// MP3 through libmpg123, opened when an MP3 file is played: most desktops have it
// (their sound server's file library needs it), and a demo with other music does not.
#include "audio/SoundSource.h"

#include "platform/RuntimeLibraries.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>

namespace audio {

namespace {

// Plays MPEG audio from memory through mpg123 functions that are bound at run time. openMp3 checks
// the bytes for a plausible start, then gets the shared function table, and only then builds an
// Mp3Source, so bytes that fail the check never cause the library to be looked up. The decoder
// pulls its input through two callbacks that share one position in the caller's bytes. open() must
// succeed before read() or seek(), because it creates the handle and sets the channel count and
// length they rely on.
#define MOONQUARRY_MPG123_CALLS(X)                                                                           \
    X(mpg123_init)                                                                                           \
    X(mpg123_new)                                                                                            \
    X(mpg123_delete)                                                                                         \
    X(mpg123_param)                                                                                          \
    X(mpg123_replace_reader_handle)                                                                          \
    X(mpg123_open_handle)                                                                                    \
    X(mpg123_close)                                                                                          \
    X(mpg123_scan)                                                                                           \
    X(mpg123_length)                                                                                         \
    X(mpg123_getformat)                                                                                      \
    X(mpg123_read)                                                                                           \
    X(mpg123_seek)

// The one list of names serves twice, here and where mpg123Calls binds the table, so a function
// added to it is both declared and looked up.
struct Mpg123Calls {
    MOONQUARRY_DECLARE_CALLS(MOONQUARRY_MPG123_CALLS)
};

constexpr const char* mpg123Soname = "libmpg123.so.0";

class Mp3Source : public SoundSource {
public:
    Mp3Source(const Mpg123Calls& calls, const std::uint8_t* data, std::size_t size)
        : mpg_(calls)
        , data_(data)
        , size_(size)
    {
    }
    ~Mp3Source() override
    {
        // This also cleans up after an open() that failed halfway: the handle is null only if
        // mpg123_new was not reached or gave nothing.
        if (handle_) {
            mpg_.mpg123_close(handle_);
            mpg_.mpg123_delete(handle_);
        }
    }

    bool open()
    {
        mpg_.mpg123_init();
        int error = 0;
        handle_ = mpg_.mpg123_new(nullptr, &error);
        if (!handle_)
            return false;
        // Forced float output lets read() decode straight into the caller's float buffer.
        mpg_.mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FORCE_FLOAT, 0);
        // The callbacks get this object's address back as their handle, so the object must not
        // move while the handle is open. There is no cleanup callback, since the bytes belong to
        // the caller.
        if (mpg_.mpg123_replace_reader_handle(handle_, readBytes, seekBytes, nullptr) != MPG123_OK
            || mpg_.mpg123_open_handle(handle_, this) != MPG123_OK)
            return false;
        long rate = 0;
        int channels = 0, encoding = 0;
        // read() computes its frame size from 32-bit floats, so a decoder that settles on another
        // encoding is refused here.
        if (mpg_.mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK
            || encoding != MPG123_ENC_FLOAT_32)
            return false;
        // Scanning the whole stream gives the exact length, also without a header that says it.
        mpg_.mpg123_scan(handle_);
        const off_t length = mpg_.mpg123_length(handle_);
        rate_ = int(rate);
        channels_ = channels;
        // A negative length is an error code; it becomes 0, and open() then fails as it does for
        // an empty stream.
        frames_ = std::max<std::int64_t>(length, 0);
        return frames_ > 0;
    }

    int read(float* out, int count) override
    {
        // The library counts bytes and the callers count frames: in stereo a frame is 2 * 4 = 8
        // bytes, so 100 frames ask for 800 bytes, and 400 bytes received are returned as 50
        // frames.
        const std::size_t frameBytes = sizeof(float) * std::size_t(channels_);
        auto* bytes = reinterpret_cast<unsigned char*>(out);
        std::size_t done = 0;
        // A negative count is raised to 0 before the multiplication; as an unsigned number it
        // would be huge.
        const std::size_t wanted = std::size_t(std::max(count, 0)) * frameBytes;
        while (done < wanted) {
            std::size_t got = 0;
            const int result = mpg_.mpg123_read(handle_, bytes + done, wanted - done, &got);
            // Counted before the result is looked at, because the last samples can arrive together
            // with a result other than MPG123_OK.
            done += got;
            // A later frame with another layout would change the meaning of the samples.
            if (result != MPG123_OK || got == 0)
                break;
        }
        return int(done / frameBytes);
    }

    bool seek(std::int64_t frame) override
    {
        return mpg_.mpg123_seek(handle_, off_t(std::clamp<std::int64_t>(frame, 0, frames_)), SEEK_SET) >= 0;
    }

private:
    static Mp3Source& of(void* handle) { return *static_cast<Mp3Source*>(handle); }
    static ssize_t readBytes(void* handle, void* out, size_t bytes)
    {
        Mp3Source& s = of(handle);
        // The position never passes the size, as seekBytes refuses such targets, so the
        // subtraction cannot wrap. At the end n is 0, which tells the decoder that the input is
        // over.
        const std::size_t n = std::min(bytes, s.size_ - s.position_);
        std::memcpy(out, s.data_ + s.position_, n);
        s.position_ += n;
        return ssize_t(n);
    }
    static off_t seekBytes(void* handle, off_t offset, int whence)
    {
        Mp3Source& s = of(handle);
        const off_t base = whence == SEEK_CUR ? off_t(s.position_) : whence == SEEK_END ? off_t(s.size_) : 0;
        const off_t target = base + offset;
        // The end itself is a valid target, so seeking to it reveals the size. With 1000 bytes,
        // SEEK_END and -128 lead to 872, while SEEK_END and 1 are refused and leave the position
        // as it was.
        if (target < 0 || target > off_t(s.size_))
            return -1;
        s.position_ = std::size_t(target);
        return target;
    }

    const Mpg123Calls& mpg_;
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
    mpg123_handle* handle_ = nullptr;
};

// The library is looked up once; it stays loaded for the rest of the process.
const Mpg123Calls* mpg123Calls(std::string* problem)
{
    // Runs on the first call only, and a failure is remembered too: later calls get the same null
    // without another search. The table is static because every source keeps a reference to it.
    static const Mpg123Calls* calls = [] {
        RuntimeLibraries library({ mpg123Soname });
        static Mpg123Calls found;
        MOONQUARRY_BIND_CALLS(MOONQUARRY_MPG123_CALLS, library, found);
        return library.complete() ? &found : nullptr;
    }();
    if (!calls && problem)
        *problem
            = std::string("playing MP3 music needs the library ") + mpg123Soname + ", which was not found";
    return calls;
}

// MPEG audio frame header: 11 sync bits, then a version, layer and rate that are not the reserved values.
bool looksLikeMpegAudio(const std::uint8_t* data, std::size_t size)
{
    std::size_t at = 0;
    // A tag can be longer than the stretch searched below, so its mark alone is enough.
    if (size >= 10 && std::memcmp(data, "ID3", 3) == 0)
        return true;
    // Other data may stand before the first frame, so each of the first 4096 offsets is tried
    // while four bytes remain. The bytes FF FB 90 pass: FB has the three top bits set, gives 18
    // under the mask 18 and 02 under 06, and 90 gives 90 under F0 and 0 under 0C.
    for (; at + 4 <= size && at < 4096; ++at) {
        const std::uint8_t* h = data + at;
        if (h[0] == 0xFF && (h[1] & 0xE0) == 0xE0 && (h[1] & 0x18) != 0x08 && (h[1] & 0x06) != 0
            && (h[2] & 0xF0) != 0xF0 && (h[2] & 0x0C) != 0x0C)
            return true;
    }
    return false;
}

} // namespace

// `problem` is written only when the bytes look like MPEG audio and the library is missing; the
// other failures return nullptr and leave it untouched.
std::unique_ptr<SoundSource> openMp3(const std::uint8_t* data, std::size_t size, std::string* problem)
{
    if (!looksLikeMpegAudio(data, size))
        return nullptr;
    const Mpg123Calls* calls = mpg123Calls(problem);
    if (!calls)
        return nullptr;
    auto source = std::make_unique<Mp3Source>(*calls, data, size);
    if (!source->open())
        return nullptr;
    return source;
}

} // namespace audio
