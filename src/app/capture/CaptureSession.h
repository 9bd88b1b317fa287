// A capture run: the frame clock (frame n is drawn at demo time n * 1000 / fps,
// whatever the wall clock does), the output the frames go to, and the progress
// line. The main loop asks frameTime() for the time to draw, draws, reads the
// back buffer back and hands it to addFrame().
#pragma once

#include "app/capture/CaptureProgress.h"
#include "app/capture/FrameSink.h"

#include <cstdint>
#include <cstdio>
#include <memory>

class CaptureSession {
public:
    // durationMs: the demo's length for the progress line (0 when unknown).
    // Throws a std::string when the output cannot be created.
    CaptureSession(const CaptureSettings& settings, std::int32_t durationMs, std::FILE* progressOut = stderr);
    // For tests: any sink.
    CaptureSession(std::unique_ptr<FrameSink> sink, int fps, std::int32_t durationMs, std::FILE* progressOut);

    // Demo time of frame n at the given rate: n * 1000 / fps, rounded down.
    static std::int32_t frameTime(std::int64_t frame, int fps);
    // Demo time of the next frame to draw.
    std::int32_t frameTime() const { return frameTime(frames_, fps_); }
    // Number of frames drawn at times below durationMs.
    static int framesFor(std::int32_t durationMs, int fps);

    void addFrame(const RgbaImage& image);
    // Completes the output and ends the progress line with where it is.
    void finish();
    // Ends an interrupted capture: keeps what was written and says where it is.
    // Returns that place.
    std::string stop();

    int frames() const { return frames_; }
    int fps() const { return fps_; }
    const FrameSink& sink() const { return *sink_; }

private:
    std::unique_ptr<FrameSink> sink_;
    int fps_;
    int frames_ = 0;
    std::FILE* out_;
    CaptureProgress progress_;
    bool finished_ = false;
};
