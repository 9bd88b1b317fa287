// Decoding a captured video back with libavformat/libavcodec for the tests.
#include "MediaProbe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>

// Opens the file, decodes its best video stream and best audio stream to the end, and gathers the
// figures in one result. Packets go to the decoder of their stream, and the drain lambda takes the
// frames out, so pictures, frame counts and loudness come from a single pass. The durations and
// the RMS are worked out only after both decoders are flushed. A file that cannot be opened
// returns early with ok still false and every other member at its default.
MediaProbe MediaProbe::read(const std::string& path, const std::vector<int>& keepFrames, double audioFrom, double audioTo)
{
    MediaProbe probe;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        return probe;
    avformat_find_stream_info(format, nullptr);
    int videoIndex = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    int audioIndex = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    // A negative index means the file has no such stream. It gives a null context, which later
    // code tests before reading that stream's properties.
    auto openDecoder = [&](int index) -> AVCodecContext* {
        if (index < 0)
            return nullptr;
        const AVCodecParameters* par = format->streams[index]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        AVCodecContext* c = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(c, par);
        avcodec_open2(c, codec, nullptr);
        return c;
    };
    video = openDecoder(videoIndex);
    audio = openDecoder(audioIndex);
    if (video) {
        probe.videoCodec = avcodec_get_name(video->codec_id);
        probe.width = video->width;
        probe.height = video->height;
        probe.fps = av_q2d(format->streams[videoIndex]->avg_frame_rate);
    }
    if (audio) {
        probe.audioCodec = avcodec_get_name(audio->codec_id);
        probe.sampleRate = audio->sample_rate;
        probe.channels = audio->ch_layout.nb_channels;
    }
    // Sized before decoding so that pictures[k] belongs to keepFrames[k]. A number past the last
    // frame leaves its picture 0 x 0 and empty.
    probe.pictures.resize(keepFrames.size());

    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::int64_t audioSamples = 0;
    double sumSquares = 0;
    std::int64_t squares = 0;
    // One packet may yield no frame or several, so this loops until the decoder has nothing more
    // to give.
    auto drain = [&](AVCodecContext* c) {
        while (avcodec_receive_frame(c, frame) == 0) {
            if (c == video) {
                // The whole list is searched for each frame, so it need not be sorted, and a
                // number listed twice fills both entries. Frames count from 0 in decoder output
                // order: 30 keeps the 31st.
                for (std::size_t k = 0; k < keepFrames.size(); ++k) {
                    if (keepFrames[k] != probe.videoFrames)
                        continue;
                    ProbedPicture& p = probe.pictures[k];
                    p.width = frame->width;
                    p.height = frame->height;
                    p.rgb.resize(std::size_t(p.width) * p.height * 3);
                    SwsContext* sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format),
                        p.width, p.height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
                    const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
                    // Uses the BT.709 matrix, taking limited range in (0) and giving full range
                    // out (1). Brightness 0 with contrast and saturation at 1 << 16, which is 1.0
                    // in 16.16 fixed point, leaves the picture unadjusted.
                    sws_setColorspaceDetails(sws, coefficients, 0, coefficients, 1, 0, 1 << 16, 1 << 16);
                    std::uint8_t* dst[1] = { p.rgb.data() };
                    int dstStride[1] = { p.width * 3 };
                    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
                    sws_freeContext(sws);
                }
                ++probe.videoFrames;
            } else {
                // Only planar float samples are measured, one plane per channel. Other formats
                // still count towards the duration.
                const bool planarFloat = frame->format == AV_SAMPLE_FMT_FLTP;
                const double start = double(audioSamples) / c->sample_rate;
                for (int i = 0; i < frame->nb_samples; ++i) {
                    const double t = start + double(i) / c->sample_rate;
                    // The window includes its start and excludes its end, so adjoining windows
                    // share no sample.
                    if (!planarFloat || t < audioFrom || t >= audioTo)
                        continue;
                    for (int ch = 0; ch < frame->ch_layout.nb_channels; ++ch) {
                        const float v = reinterpret_cast<const float*>(frame->extended_data[ch])[i];
                        sumSquares += double(v) * v;
                        ++squares;
                    }
                }
                audioSamples += frame->nb_samples;
            }
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        AVCodecContext* c = packet->stream_index == videoIndex ? video
            : packet->stream_index == audioIndex                 ? audio
                                                                 : nullptr;
        if (c && avcodec_send_packet(c, packet) >= 0)
            drain(c);
        av_packet_unref(packet);
    }
    for (AVCodecContext* c : { video, audio }) {
        if (c) {
            // A null packet tells the decoder that the input has ended, so it releases the frames
            // it was holding back. Without this the last frames could be missing from the counts.
            avcodec_send_packet(c, nullptr);
            drain(c);
        }
    }
    if (video && probe.fps > 0)
        probe.videoSeconds = probe.videoFrames / probe.fps;
    if (audio && audio->sample_rate > 0)
        probe.audioSeconds = double(audioSamples) / audio->sample_rate;
    probe.audioRms = squares ? std::sqrt(sumSquares / double(squares)) : 0;
    probe.ok = true;
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    avformat_close_input(&format);
    return probe;
}
