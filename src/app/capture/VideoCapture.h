// H.264 video of the rendered frames with the music muxed in step: frame n is
// shown at n / fps seconds, and the music starts at the first frame, as it
// starts with demo time 0 in the player. The video is written to a partial file
// beside the target and replaces the target only once it is complete, so a
// capture that fails or is stopped never costs the file that was there.
#pragma once

#include "app/capture/FrameSink.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

class VideoCapture : public FrameSink {
public:
    struct Options {
        std::string preset = "veryfast"; // x264 speed preset
        int crf = 20; // x264 constant quality
        int audioBitrate = 192000;
        // Convert and encode on a thread of its own, so that the caller draws
        // the next frame meanwhile; addFrame then copies the picture.
        bool background = true;
        // The music file's bytes, used instead of musicPath when not empty
        // (the music player holds them; read only by the constructor).
        std::span<const std::uint8_t> musicBytes;
        // Where in the music the video starts (a capture of a part of the demo).
        int musicStartMs = 0;
        // The music's name in messages when its bytes are given (else musicPath).
        std::string musicName;
    };

    // Opens the FFmpeg libraries, the container (format from the extension), the
    // H.264 encoder at width x height (rounded up to even) and, when musicPath
    // names a readable sound file, decodes it as the player plays it (at most two
    // channels, the player's downmix; samples that are no number as silence) and
    // opens an AAC stream. Throws a std::string on failure (naming the FFmpeg
    // libraries when they are missing, the music when its sound fails); an unreadable
    // music file only drops the sound (with a warning).
    VideoCapture(const std::string& path, int width, int height, int fps, const std::string& musicPath);
    VideoCapture(const std::string& path, int width, int height, int fps, const std::string& musicPath,
        const Options& options);
    ~VideoCapture() override;

    // Any picture size is scaled to the video size. Throws a std::string when
    // encoding or writing failed (in the background: on a later call).
    void addFrame(const RgbaImage& image) override;
    // Ends the sound at the last frame's end (or the music's end, if sooner), and
    // puts the complete video in place of the target. Throws a std::string on a
    // write failure; the partial file is then removed and the target left alone.
    void finish() override;
    // Ends an interrupted capture: what was encoded is completed in the partial
    // file, which is kept; returns its path. The target is left alone.
    std::string stop() override;
    std::string describe() const override;

    int frameCount() const;
    bool hasAudio() const;

    // Where the encoding's time went, in milliseconds of wall time (complete
    // after finish()).
    struct Timings {
        double convert = 0; // RGBA to YUV (and scaling)
        double video = 0; // H.264 encoding and writing
        double audio = 0; // AAC encoding and writing
    };
    Timings timings() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
