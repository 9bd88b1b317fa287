// H.264 + AAC capture through libavcodec/libavformat, opened when the capture
// starts; RGBA converted with libswscale, the music decoded by the player's own
// decoders and resampled with libswresample.
#include "app/capture/VideoCapture.h"

#include "app/capture/FfmpegLibrary.h"
#include "audio/SoundSource.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <new>
#include <span>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Read from the steady clock, so the differences that go into the timings never jump when the
// system time is set. A single value means nothing by itself.
double nowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

std::string avError(const FfmpegCalls& ff, int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    ff.av_strerror(code, text, sizeof text);
    return text;
}

// The deleters carry the table of loaded FFmpeg calls, because the libraries are opened at run
// time. FFmpeg's free functions take the pointer's address and null it, which here only touches
// the parameter.
struct CodecContextFree {
    const FfmpegCalls* ff = nullptr;
    void operator()(AVCodecContext* c) const { ff->avcodec_free_context(&c); }
};
struct FrameFree {
    const FfmpegCalls* ff = nullptr;
    void operator()(AVFrame* f) const { ff->av_frame_free(&f); }
};
struct PacketFree {
    const FfmpegCalls* ff = nullptr;
    void operator()(AVPacket* p) const { ff->av_packet_free(&p); }
};

// The whole music as planar float at the encoder's rate, one vector per channel.
struct PlanarSound {
    int sampleRate = 0;
    int channels = 0;
    std::vector<std::vector<float>> planes;
    // In samples per channel; the planes are kept at equal length, so the first one speaks for all
    // of them.
    std::int64_t length() const { return planes.empty() ? 0 : std::int64_t(planes[0].size()); }
};

// The music from its bytes, or else from its file; `problem` says why it cannot be read.
bool readSound(const std::string& path, std::span<const std::uint8_t> bytes, audio::DecodedSound& sound,
    std::string& problem)
{
    // Declared out here because `bytes` may be pointed at it below and is still read by the
    // decoder after the if block ends.
    std::vector<std::uint8_t> fileBytes;
    if (bytes.empty()) {
        std::ifstream in(path, std::ios::binary);
        fileBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // A file that cannot be opened sets the fail bit without the end-of-file bit and is
        // reported here; a file read to its end passes.
        if (!in.good() && !in.eof()) {
            problem = "cannot read the file";
            return false;
        }
        bytes = fileBytes;
    }
    if (audio::decodeSound(bytes.data(), bytes.size(), sound, &problem))
        return true;
    if (problem.empty())
        problem = "not a sound file the player reads";
    return false;
}

// The wanted rate if the encoder takes it, else the nearest one it lists: 22050 with 44100 and
// 48000 on offer gives 44100. On a tie the rate listed first stays, because the comparison is
// strict. A codec without a list gets the wanted rate unchanged.
int pickSampleRate(const AVCodec* codec, int wanted)
{
    const int* rates = codec->supported_samplerates;
    if (!rates)
        return wanted;
    int best = 0;
    for (; *rates; ++rates) {
        if (*rates == wanted)
            return wanted;
        if (best == 0 || std::abs(*rates - wanted) < std::abs(best - wanted))
            best = *rates;
    }
    return best ? best : 48000;
}

} // namespace

// Holds the whole capture: pictures become YUV frames and then H.264 packets, the music is cut
// into AAC frames up to the same moment, and both streams go through one packet into one
// container. With background encoding the caller fills `queue` and the worker alone touches the
// encoders, until it is joined and the caller's thread flushes them. `lock` guards the queue, the
// spare buffers, the stop and failure state and the timings; the encoder state has no lock and
// relies on that handover.
struct VideoCapture::Impl {
    explicit Impl(std::shared_ptr<const FfmpegLibrary> loaded)
        : library(std::move(loaded))
        , ff(*library)
    {
    }

    // Declared first so that it is destroyed last: `ff` refers into it, and the deleters of the
    // members below still call through `ff`.
    std::shared_ptr<const FfmpegLibrary> library;
    const FfmpegCalls& ff;
    std::string path;
    // The file written until the capture is complete; it then replaces `path`.
    std::string partialPath;
    // `committed` is set once the target is in place, `keepPartial` once an interrupted capture
    // has been completed. While neither is set, the destructor deletes the partial file.
    bool committed = false;
    bool keepPartial = false;
    int width = 0;
    int height = 0;
    int fps = 0;
    Options options;

    AVFormatContext* format = nullptr;
    bool headerWritten = false;
    bool finished = false;

    std::unique_ptr<AVCodecContext, CodecContextFree> video { nullptr, { &ff } };
    AVStream* videoStream = nullptr;
    std::unique_ptr<AVFrame, FrameFree> yuv { nullptr, { &ff } };
    SwsContext* scaler = nullptr;
    // The source size the scaler was made for; a picture of another size makes encodeFrame build a
    // new one.
    int scalerSourceWidth = 0;
    int scalerSourceHeight = 0;
    // Pictures given to the encoder, and also the timestamp of the next one, since the video time
    // base is 1 / fps. It differs from `submitted`, which counts the pictures accepted from the
    // caller.
    std::int64_t frames = 0;

    std::unique_ptr<AVCodecContext, CodecContextFree> audio { nullptr, { &ff } };
    AVStream* audioStream = nullptr;
    std::unique_ptr<AVFrame, FrameFree> audioFrame { nullptr, { &ff } };
    PlanarSound sound;
    std::string musicName; // as messages name it
    std::int64_t audioWritten = 0; // samples handed to the encoder so far
    bool flushing = false; // the last, partial sound frame may go out
    Timings timings;

    std::unique_ptr<AVPacket, PacketFree> packet { ff.av_packet_alloc(), { &ff } };

    // Background encoding: the caller's frames wait in a short queue (copied,
    // so the caller can draw the next one at once) for the encoding thread.
    struct Pending {
        std::vector<std::uint8_t> rgba; // top row first, no padding
        int width = 0;
        int height = 0;
    };
    // Bounds the memory when drawing is faster than encoding: with three pictures waiting,
    // addFrame blocks. The one being encoded has already left the queue and does not count.
    static constexpr std::size_t queueLimit = 3;
    std::thread worker;
    std::mutex lock;
    // Serves both directions, a new picture or a stop for the worker and a freed place or a
    // failure for the caller, so each waiter checks its own condition again after waking.
    std::condition_variable changed;
    std::deque<Pending> queue;
    // Pixel buffers of encoded pictures, handed back to addFrame so that a steady capture does not
    // allocate a picture's worth of memory per frame.
    std::vector<std::vector<std::uint8_t>> spare;
    bool stopping = false;
    bool failed = false;
    std::string error;
    int submitted = 0;

    ~Impl()
    {
        // The worker uses nearly every member, so it has to be joined before anything is freed. It
        // still completes the picture it has in hand, then finds the queue empty and returns.
        if (worker.joinable()) {
            {
                std::lock_guard<std::mutex> guard(lock);
                queue.clear(); // a capture abandoned midway: its frames are not wanted
                stopping = true;
            }
            changed.notify_all();
            worker.join();
        }
        ff.sws_freeContext(scaler);
        closeFile();
        // A capture that failed leaves no half-written file behind; the target
        // itself was never touched.
        if (!committed && !keepPartial && !partialPath.empty())
            std::remove(partialPath.c_str());
    }

    // Closes the container; the result of the last writes.
    int closeFile()
    {
        // A second call does nothing, so the destructor may call this after flushEncoders has
        // already closed the file.
        if (!format)
            return 0;
        int result = 0;
        if (format->pb) {
            // Output is buffered, so a failed write may show only in the error kept by the I/O
            // context or when closing flushes the rest. The earlier error wins over the one from
            // closing.
            result = format->pb->error;
            if (int e = ff.avio_closep(&format->pb); e < 0 && result >= 0)
                result = e;
        }
        ff.avformat_free_context(format);
        format = nullptr;
        return result;
    }

    // Throws a std::string, as the callers expect. Whatever was opened so far is left to the
    // destructor.
    [[noreturn]] void fail(const std::string& what, int code) const
    {
        throw std::string("Cannot write video \"") + path + "\": " + what + " (" + avError(ff, code) + ")";
    }

    // The music as messages name it.
    std::string musicShown(const std::string& musicPath) const
    {
        if (!options.musicName.empty())
            return options.musicName;
        return options.musicBytes.empty() || !musicPath.empty() ? musicPath : "in memory";
    }

    // What a failing call of an encoder was doing: the sound's name the music.
    std::string doing(const char* what, const AVCodecContext* c) const
    {
        // The audio context is recognised by its address, so calls shared by both encoders can
        // name the music only when the sound is what failed.
        return c == audio.get() ? std::string(what) + " the music \"" + musicName + "\"" : what;
    }

    // A new file beside the target, of the same extension (which chooses the container).
    void createPartialFile()
    {
        const std::filesystem::path target(path);
        const std::filesystem::path folder = target.parent_path();
        // For demo.mp4 and process 4321 the names tried are demo.partial-4321.mp4,
        // demo.partial-4321-1.mp4 and so on up to -100. Only a name already taken leads to another
        // try; any other error, such as a missing folder, ends the search at once.
        for (int attempt = 0;; ++attempt) {
            const std::string name = target.stem().string() + ".partial-" + std::to_string(getpid())
                + (attempt ? "-" + std::to_string(attempt) : "") + target.extension().string();
            const std::string candidate = (folder / name).string();
            // O_EXCL makes the check and the creation one step, so a file that already exists is
            // never opened or truncated. The empty file reserves the name until avio_open opens it
            // again for writing.
            const int file = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (file >= 0) {
                ::close(file);
                partialPath = candidate;
                return;
            }
            if (errno != EEXIST || attempt == 100)
                throw std::string("Cannot write video \"") + path + "\": cannot create \"" + candidate
                    + "\" (" + std::strerror(errno) + ")";
        }
    }

    // Sends what is left through the encoders and writes the trailer.
    void flushEncoders()
    {
        // Must be set before the sound is sent, or a remainder shorter than an encoder frame would
        // be held back and lost.
        flushing = true;
        const double start = nowMs();
        if (audio) {
            encodeSoundUntil(soundSamplesAtFrame(frames));
            // A null frame tells the encoder that no more input comes, and encode then collects
            // the packets it was still holding. Both encoders have to be drained before the
            // trailer is written.
            encode(audio.get(), audioStream, nullptr);
        }
        const double audioDone = nowMs();
        encode(video.get(), videoStream, nullptr);
        {
            std::lock_guard<std::mutex> guard(lock);
            timings.audio += audioDone - start;
            timings.video += nowMs() - audioDone;
        }
        if (int e = ff.av_write_trailer(format); e < 0)
            fail("writing the trailer", e);
        // The file is closed before finish renames it, so that an error in the last buffered
        // writes still stops it from replacing the target.
        if (int e = closeFile(); e < 0)
            fail("writing", e);
    }

    void openVideo()
    {
        // libx264 is asked for by name because preset and crf are its private options; any other
        // H.264 encoder is the fallback.
        const AVCodec* codec = ff.avcodec_find_encoder_by_name("libx264");
        if (!codec)
            codec = ff.avcodec_find_encoder(AV_CODEC_ID_H264);
        if (!codec)
            throw std::string("Cannot write video \"") + path + "\": no H.264 encoder";
        videoStream = ff.avformat_new_stream(format, nullptr);
        video.reset(ff.avcodec_alloc_context3(codec));
        AVCodecContext* c = video.get();
        c->width = width;
        c->height = height;
        c->time_base = AVRational { 1, fps };
        c->framerate = AVRational { fps, 1 };
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        // At most two seconds between keyframes, 120 pictures at 60 fps, which keeps seeking in
        // the video quick.
        c->gop_size = fps * 2;
        c->color_range = AVCOL_RANGE_MPEG;
        c->colorspace = AVCOL_SPC_BT709;
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_BT709;
        // Containers with this flag keep the codec headers once in the file header instead of in
        // the stream, and the encoder must know that before it is opened.
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        // The results are not checked, so a fallback encoder that lacks one of these options does
        // not end the capture here.
        ff.av_opt_set(c->priv_data, "preset", options.preset.c_str(), 0);
        ff.av_opt_set(c->priv_data, "crf", std::to_string(options.crf).c_str(), 0);
        if (int e = ff.avcodec_open2(c, codec, nullptr); e < 0)
            fail("opening the H.264 encoder", e);
        // Comes after avcodec_open2, because opening the encoder fills in the header data that the
        // stream has to carry.
        if (int e = ff.avcodec_parameters_from_context(videoStream->codecpar, c); e < 0)
            fail("setting the video stream", e);
        videoStream->time_base = c->time_base;
        videoStream->avg_frame_rate = c->framerate;

        yuv.reset(ff.av_frame_alloc());
        yuv->format = c->pix_fmt;
        yuv->width = width;
        yuv->height = height;
        if (int e = ff.av_frame_get_buffer(yuv.get(), 0); e < 0)
            fail("allocating a frame", e);
    }

    bool openAudio(const std::string& musicPath)
    {
        audio::DecodedSound decoded;
        std::string problem;
        // Unreadable music returns before an encoder or a stream exists, so `audio` stays null and
        // the rest of the class treats the capture as silent. From here on, every failure throws.
        if (!readSound(musicPath, options.musicBytes, decoded, problem)) {
            std::fprintf(stderr, "Capture: cannot read music \"%s\" (%s); the video has no sound\n",
                musicShown(musicPath).c_str(), problem.c_str());
            return false;
        }
        musicName = musicShown(musicPath);
        const AVCodec* codec = ff.avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!codec)
            throw std::string("Cannot write video \"") + path + "\": no AAC encoder";
        audio.reset(ff.avcodec_alloc_context3(codec));
        AVCodecContext* c = audio.get();
        const int channels = decoded.channels;
        ff.av_channel_layout_default(&c->ch_layout, channels);
        c->sample_rate = pickSampleRate(codec, decoded.rate);
        c->sample_fmt = AV_SAMPLE_FMT_FLTP;
        c->bit_rate = options.audioBitrate;
        c->time_base = AVRational { 1, c->sample_rate };
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (int e = ff.avcodec_open2(c, codec, nullptr); e < 0)
            fail(doing("opening the AAC encoder for", c), e);
        audioStream = ff.avformat_new_stream(format, nullptr);
        if (int e = ff.avcodec_parameters_from_context(audioStream->codecpar, c); e < 0)
            fail("setting the audio stream", e);
        audioStream->time_base = c->time_base;

        // Needs the sample rate and channel layout set on the encoder above, since it converts the
        // music to exactly those.
        convertSound(decoded, channels);

        audioFrame.reset(ff.av_frame_alloc());
        audioFrame->format = c->sample_fmt;
        // The frame size is known only once the encoder is open; 0 means that it takes any size,
        // and 1024 is used then.
        audioFrame->nb_samples = c->frame_size > 0 ? c->frame_size : 1024;
        ff.av_channel_layout_copy(&audioFrame->ch_layout, &c->ch_layout);
        audioFrame->sample_rate = c->sample_rate;
        if (int e = ff.av_frame_get_buffer(audioFrame.get(), 0); e < 0)
            fail("allocating an audio frame", e);
        return true;
    }

    // Resamples the whole file at once: the music is a few minutes at most,
    // and having it planar in memory makes cutting it at any frame trivial.
    void convertSound(const audio::DecodedSound& decoded, int channels)
    {
        AVChannelLayout inLayout;
        ff.av_channel_layout_default(&inLayout, decoded.channels);
        SwrContext* swr = nullptr;
        int e = ff.swr_alloc_set_opts2(&swr, &audio->ch_layout, AV_SAMPLE_FMT_FLTP, audio->sample_rate,
            &inLayout, AV_SAMPLE_FMT_FLT, decoded.rate, 0, nullptr);
        if (e >= 0)
            e = ff.swr_init(swr);
        if (e < 0) {
            ff.swr_free(&swr);
            fail(doing("preparing the sound conversion of", audio.get()), e);
        }
        // The interleaved vector counts single values, so 88200 stereo values are 44100 sample
        // frames.
        const std::int64_t inFrames = std::int64_t(decoded.interleaved.size()) / decoded.channels;
        // Rounded up and given 256 samples to spare: one second at 44100 Hz going to 48000 Hz
        // reserves 48256. The surplus is cut off below, once the real count is known.
        const std::int64_t outFrames
            = ff.av_rescale_rnd(inFrames, audio->sample_rate, decoded.rate, AV_ROUND_UP) + 256;
        sound.sampleRate = audio->sample_rate;
        sound.channels = channels;
        sound.planes.assign(std::size_t(channels), std::vector<float>(std::size_t(outFrames)));
        std::vector<std::uint8_t*> out;
        for (auto& plane : sound.planes)
            out.push_back(reinterpret_cast<std::uint8_t*>(plane.data()));
        const std::uint8_t* in = reinterpret_cast<const std::uint8_t*>(decoded.interleaved.data());
        int got = ff.swr_convert(swr, out.data(), int(outFrames), &in, int(inFrames));
        std::int64_t total = std::max(got, 0);
        if (got >= 0) {
            // The second call writes behind what the first produced. Its null input makes the
            // resampler give out the samples it still holds, without which the end of the music
            // would be missing.
            for (std::size_t ch = 0; ch < out.size(); ++ch)
                out[ch] = reinterpret_cast<std::uint8_t*>(sound.planes[ch].data() + total);
            int tail = ff.swr_convert(swr, out.data(), int(outFrames - total), nullptr, 0);
            total += std::max(tail, 0);
        }
        ff.swr_free(&swr);
        for (auto& plane : sound.planes)
            plane.resize(std::size_t(total));
        // A capture of a part of the demo hears the music from where the part starts.
        const std::size_t skipped = std::size_t(std::min<std::int64_t>(
            ff.av_rescale(options.musicStartMs, audio->sample_rate, 1000), total));
        for (auto& plane : sound.planes)
            plane.erase(plane.begin(), plane.begin() + std::ptrdiff_t(skipped));
    }

    // Empties the encoder after each send. EAGAIN means that it wants more input before the next
    // packet, EOF that it is fully drained; both are normal ends, and one frame may yield no
    // packet or several.
    void writePackets(AVCodecContext* c, AVStream* stream)
    {
        for (;;) {
            int e = ff.avcodec_receive_packet(c, packet.get());
            if (e == AVERROR(EAGAIN) || e == AVERROR_EOF)
                return;
            if (e < 0)
                fail(doing("encoding", c), e);
            // Encoder timestamps count in the codec's time base, but writing the header may have
            // changed the stream's, so they are converted for each packet.
            ff.av_packet_rescale_ts(packet.get(), c->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // Orders the packets of both streams by time and takes over the packet's data, leaving
            // the packet blank for the next receive.
            if (int w = ff.av_interleaved_write_frame(format, packet.get()); w < 0)
                fail("writing", w);
        }
    }

    void encode(AVCodecContext* c, AVStream* stream, AVFrame* frame)
    {
        if (int e = ff.avcodec_send_frame(c, frame); e < 0)
            fail(doing("encoding", c), e);
        writePackets(c, stream);
    }

    // Sends the music up to sample `until` (never beyond its end) to the encoder.
    void encodeSoundUntil(std::int64_t until)
    {
        if (!audio)
            return;
        until = std::min(until, sound.length());
        // Relies on nb_samples holding the full frame size between calls, which is why it is put
        // back after each send.
        const int frameSize = audioFrame->nb_samples;
        const bool smallLast = audio->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME;
        while (audioWritten < until) {
            const std::int64_t left = until - audioWritten;
            // Whole encoder frames only, except for the very last one.
            if (left < frameSize && until < sound.length() && !flushing)
                return;
            // The encoder may still hold a reference to the samples sent last; this gives the
            // frame a buffer of its own before it is overwritten.
            if (int e = ff.av_frame_make_writable(audioFrame.get()); e < 0)
                fail("allocating an audio frame", e);
            const int count = int(std::min<std::int64_t>(left, frameSize));
            for (int ch = 0; ch < sound.channels; ++ch) {
                float* dst = reinterpret_cast<float*>(audioFrame->data[ch]);
                std::copy_n(sound.planes[std::size_t(ch)].data() + audioWritten, count, dst);
                std::fill(dst + count, dst + frameSize, 0.0f);
            }
            // An encoder that accepts a short last frame gets just the real samples; any other
            // gets a full frame, with the zeros written above as silence.
            audioFrame->nb_samples = (count < frameSize && smallLast) ? count : frameSize;
            audioFrame->pts = audioWritten;
            encode(audio.get(), audioStream, audioFrame.get());
            // Besides the next call's frame size, av_frame_make_writable depends on this count
            // when it has to allocate a new buffer.
            audioFrame->nb_samples = frameSize;
            audioWritten += count;
        }
    }

    void encodeFrame(const RgbaImage& image)
    {
        // Also true for the first picture. The old scaler is freed first, and freeing a null one
        // is allowed.
        if (!scaler || scalerSourceWidth != image.width || scalerSourceHeight != image.height) {
            ff.sws_freeContext(scaler);
            // With equal sizes there is nothing to interpolate, so the cheap filter will do;
            // bicubic is for real scaling.
            const int flags = (image.width == width && image.height == height) ? SWS_POINT : SWS_BICUBIC;
            scaler = ff.sws_getContext(image.width, image.height, AV_PIX_FMT_RGBA, width, height,
                AV_PIX_FMT_YUV420P, flags, nullptr, nullptr, nullptr);
            if (!scaler)
                throw std::string("Cannot write video \"") + path + "\": no colour conversion";
            // Full-range RGB in, limited-range BT.709 out, as the stream is tagged.
            const int* coefficients = ff.sws_getCoefficients(SWS_CS_ITU709);
            ff.sws_setColorspaceDetails(scaler, coefficients, 1, coefficients, 0, 0, 1 << 16, 1 << 16);
            scalerSourceWidth = image.width;
            scalerSourceHeight = image.height;
        }
        if (int e = ff.av_frame_make_writable(yuv.get()); e < 0)
            fail("allocating a frame", e);
        const double start = nowMs();
        const std::uint8_t* source[1] = { image.pixels };
        // May be negative for a bottom-up picture, in which case `pixels` is its top row and
        // libswscale walks backwards through memory.
        const int sourceStride[1] = { int(image.stride) };
        ff.sws_scale(scaler, source, sourceStride, 0, image.height, yuv->data, yuv->linesize);
        const double converted = nowMs();
        yuv->pts = frames;
        encode(video.get(), videoStream, yuv.get());
        ++frames;
        const double encoded = nowMs();
        // Uses the count after the increment, so the sound is sent up to the end of the picture
        // just encoded.
        encodeSoundUntil(soundSamplesAtFrame(frames));
        // Taken only for the sums, as timings() may be called from the other thread meanwhile. The
        // caller must not hold `lock`, which is why run releases it before encoding.
        std::lock_guard<std::mutex> guard(lock);
        timings.convert += converted - start;
        timings.video += encoded - converted;
        timings.audio += nowMs() - encoded;
    }

    void run()
    {
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            changed.wait(guard, [&] { return stopping || !queue.empty(); });
            // The wait ended with nothing queued, so a stop was asked for. A stop with pictures
            // still waiting goes on until they are all encoded.
            if (queue.empty())
                return;
            Pending next = std::move(queue.front());
            queue.pop_front();
            // After a failure the remaining pictures are taken out but not encoded, so the queue
            // still empties and stopWorker can join.
            const bool skip = failed;
            guard.unlock();
            std::string problem;
            if (!skip) {
                // An exception leaving the thread would end the program, so the error is kept as
                // text and thrown again on the caller's thread by addFrame, finish or stop.
                try {
                    encodeFrame(RgbaImage::topDown(next.rgba.data(), next.width, next.height));
                } catch (const std::string& text) {
                    problem = text;
                } catch (const char* text) {
                    problem = text;
                } catch (const std::bad_alloc&) {
                    problem = "Cannot write video \"" + path + "\": out of memory";
                }
            }
            guard.lock();
            // Only the first failure is kept, as it names the cause.
            if (!problem.empty() && !failed) {
                failed = true;
                error = problem;
            }
            spare.push_back(std::move(next.rgba));
            changed.notify_all();
        }
    }

    // Waits until every queued frame is encoded.
    void stopWorker()
    {
        if (!worker.joinable())
            return;
        {
            std::lock_guard<std::mutex> guard(lock);
            stopping = true;
        }
        changed.notify_all();
        worker.join();
    }

    // Computed from the picture's number and not added up, so rounding never accumulates: at 44100
    // Hz and 24 fps, frame 1 ends at 1838 (1837.5 rounded) and frame 2 at exactly 3675.
    std::int64_t soundSamplesAtFrame(std::int64_t frame) const
    {
        return ff.av_rescale(frame, sound.sampleRate, fps);
    }
};

VideoCapture::VideoCapture(const std::string& path, int width, int height, int fps, const std::string& musicPath)
    : VideoCapture(path, width, height, fps, musicPath, Options {})
{
}

VideoCapture::VideoCapture(const std::string& path, int width, int height, int fps,
    const std::string& musicPath, const Options& options)
    : impl_(std::make_unique<Impl>(FfmpegLibrary::load()))
{
    Impl& m = *impl_;
    const FfmpegCalls& ff = m.ff;
    // The encoders' statistics are noise on the player's terminal.
    if (ff.av_log_get_level() == AV_LOG_INFO)
        ff.av_log_set_level(AV_LOG_WARNING);
    if (width <= 0 || height <= 0 || fps <= 0)
        throw std::string("Cannot write video \"") + path + "\": bad size or frame rate";
    m.path = path;
    // 4:2:0 chroma covers two by two pixels, so both sides must be even: 641 becomes 642, 640
    // stays. A picture of the odd size is then scaled to fit.
    m.width = (width + 1) & ~1;
    m.height = (height + 1) & ~1;
    m.fps = fps;
    m.options = options;
    if (int e = ff.avformat_alloc_output_context2(&m.format, nullptr, nullptr, path.c_str());
        e < 0 || !m.format)
        m.fail("choosing the container", e);
    m.openVideo();
    // Both streams must exist before the header is written, as it describes them. The result is
    // not needed: hasAudio looks at the encoder itself.
    if (!musicPath.empty() || !options.musicBytes.empty())
        m.openAudio(musicPath);
    // The span only views the caller's memory, so it is dropped here and not kept past the
    // constructor.
    m.options.musicBytes = {}; // only read while opening
    // Formats that do their own output have no file to open; partialPath then stays empty and
    // finish skips the rename.
    if (!(m.format->oformat->flags & AVFMT_NOFILE)) {
        m.createPartialFile();
        if (int e = ff.avio_open(&m.format->pb, m.partialPath.c_str(), AVIO_FLAG_WRITE); e < 0)
            m.fail("opening \"" + m.partialPath + "\"", e);
    }
    if (int e = ff.avformat_write_header(m.format, nullptr); e < 0)
        m.fail("writing the header", e);
    m.headerWritten = true;
    // Last step on purpose: once the thread runs, it uses the encoders and the container without a
    // lock, so all of them must be ready.
    if (options.background)
        m.worker = std::thread([&m] { m.run(); });
}

// Defined here because unique_ptr can delete Impl only where the type is complete.
VideoCapture::~VideoCapture() = default;

void VideoCapture::addFrame(const RgbaImage& image)
{
    Impl& m = *impl_;
    if (m.finished)
        throw "Frame added to a finished capture";
    // No worker means encoding in the foreground: the call returns once the picture is encoded,
    // and errors are thrown directly.
    if (!m.worker.joinable()) {
        m.encodeFrame(image);
        ++m.submitted;
        return;
    }
    std::unique_lock<std::mutex> guard(m.lock);
    m.changed.wait(guard, [&] { return m.queue.size() < Impl::queueLimit || m.failed; });
    if (m.failed)
        throw m.error;
    std::vector<std::uint8_t> buffer;
    if (!m.spare.empty()) {
        buffer = std::move(m.spare.back());
        m.spare.pop_back();
    }
    // The copy is made without the lock so that the worker can go on. The place found above stays
    // free meanwhile as long as a single thread adds pictures, since the worker only removes them.
    guard.unlock();
    const std::size_t rowBytes = std::size_t(image.width) * 4;
    buffer.resize(rowBytes * std::size_t(image.height));
    // Copied by row through row(), which turns a bottom-up picture top row first and drops any
    // padding, the layout the worker expects.
    for (int y = 0; y < image.height; ++y)
        std::memcpy(buffer.data() + rowBytes * std::size_t(y), image.row(y), rowBytes);
    guard.lock();
    m.queue.push_back(Impl::Pending { std::move(buffer), image.width, image.height });
    ++m.submitted;
    m.changed.notify_all();
}

void VideoCapture::finish()
{
    Impl& m = *impl_;
    if (m.finished)
        return;
    // Set before anything can throw, so the encoders are never flushed twice; a later addFrame
    // throws.
    m.finished = true;
    m.stopWorker();
    // Read without the lock, because the worker has been joined. The same holds for the encoders
    // flushed next.
    if (m.failed)
        throw m.error;
    m.flushEncoders();
    if (!m.partialPath.empty()) {
        // Replaces an existing target in one step, which works because the partial file lies in
        // the same folder.
        if (std::rename(m.partialPath.c_str(), m.path.c_str()) != 0)
            throw std::string("Cannot write video \"") + m.path + "\": cannot rename \"" + m.partialPath
                + "\" to it (" + std::strerror(errno) + ")";
    }
    m.committed = true;
}

std::string VideoCapture::stop()
{
    Impl& m = *impl_;
    if (m.finished)
        return m.committed ? m.path : m.partialPath;
    m.finished = true;
    // Pictures still in the queue are encoded first, so an interrupted capture keeps everything
    // that was added.
    m.stopWorker();
    if (m.failed)
        throw m.error;
    m.flushEncoders();
    // Only after a successful flush, so a partial file without its trailer is still removed by the
    // destructor.
    m.keepPartial = true;
    return m.partialPath;
}

std::string VideoCapture::describe() const { return impl_->path; }
int VideoCapture::frameCount() const { return impl_->submitted; }
bool VideoCapture::hasAudio() const { return bool(impl_->audio); }
VideoCapture::Timings VideoCapture::timings() const
{
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->timings;
}
