// The FFmpeg calls video capture makes. The libraries are opened when a video
// capture starts, not with the program: a demo plays on machines without FFmpeg,
// and only capturing to a video file needs it.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/RuntimeLibraries.h"

#include <memory>
#include <string>
#include <vector>

// Names, in one list, the FFmpeg functions that are looked up at run time. The list is expanded
// twice, by FfmpegCalls to declare its members and by FfmpegLibrary::load() to bind them, so a new
// call needs one entry here and the two cannot drift apart. An entry must be a function exported
// by a library in sonames(); inline helpers such as av_q2d and macros such as av_err2str have no
// symbol to find. Lines are joined before comments are removed, so a // comment inside the list
// would swallow the entries after it.
#define MOONQUARRY_FFMPEG_CALLS(X)                                                                           \
    X(av_channel_layout_copy)                                                                                \
    X(av_channel_layout_default)                                                                             \
    X(av_channel_layout_uninit)                                                                              \
    X(av_frame_alloc)                                                                                        \
    X(av_frame_free)                                                                                         \
    X(av_frame_get_buffer)                                                                                   \
    X(av_frame_make_writable)                                                                                \
    X(av_log_get_level)                                                                                      \
    X(av_log_set_level)                                                                                      \
    X(av_opt_set)                                                                                            \
    X(av_packet_alloc)                                                                                       \
    X(av_packet_free)                                                                                        \
    X(av_packet_rescale_ts)                                                                                  \
    X(av_rescale)                                                                                            \
    X(av_rescale_rnd)                                                                                        \
    X(av_strerror)                                                                                           \
    X(avcodec_alloc_context3)                                                                                \
    X(avcodec_find_encoder)                                                                                  \
    X(avcodec_find_encoder_by_name)                                                                          \
    X(avcodec_free_context)                                                                                  \
    X(avcodec_open2)                                                                                         \
    X(avcodec_parameters_from_context)                                                                       \
    X(avcodec_receive_packet)                                                                                \
    X(avcodec_send_frame)                                                                                    \
    X(av_interleaved_write_frame)                                                                            \
    X(av_write_trailer)                                                                                      \
    X(avformat_alloc_output_context2)                                                                        \
    X(avformat_free_context)                                                                                 \
    X(avformat_new_stream)                                                                                   \
    X(avformat_write_header)                                                                                 \
    X(avio_closep)                                                                                           \
    X(avio_open)                                                                                             \
    X(swr_alloc_set_opts2)                                                                                   \
    X(swr_convert)                                                                                           \
    X(swr_free)                                                                                              \
    X(swr_init)                                                                                              \
    X(sws_freeContext)                                                                                       \
    X(sws_getCoefficients)                                                                                   \
    X(sws_getContext)                                                                                        \
    X(sws_scale)                                                                                             \
    X(sws_setColorspaceDetails)

// Kept apart from the loading code: this part is nothing but the expanded list. FfmpegLibrary
// inherits it publicly, so capture code reaches the calls through the loaded object. Calling
// FFmpeg's global functions directly instead would leave references for the linker to resolve and
// tie the program to the libraries again. Calls that allocate are listed with those that release,
// such as sws_getContext with sws_freeContext and avio_open with avio_closep; keep such pairs
// together when changing the list.
struct FfmpegCalls {
    MOONQUARRY_DECLARE_CALLS(MOONQUARRY_FFMPEG_CALLS)
};

// An object handed out by load() has passed both checks there, no library missing and no call
// missing, so its users need not test each call before making it. It is shared and const: several
// owners may hold it, and none can rebind a call through it. Each load() makes a new object.
class FfmpegLibrary : public FfmpegCalls {
public:
    // The libraries of the FFmpeg version the player was built with, by soname.
    static std::vector<std::string> sonames();
    // Opens them and looks every call up (they stay loaded, so a second capture
    // finds them at once). Throws a std::string naming the libraries when any is missing.
    static std::shared_ptr<const FfmpegLibrary> load();
    // As load(), from other sonames (for tests).
    static std::shared_ptr<const FfmpegLibrary> load(const std::vector<std::string>& sonames);

private:
    // Binds nothing by itself, and is private so that code outside the class cannot make an object
    // whose calls are still unbound. load() may use it as a static member.
    FfmpegLibrary() = default;
};
