// A capture run on the frame clock.
#include "app/capture/CaptureSession.h"

// Ties the frame clock, the sink and the progress line together: each added frame goes to the
// sink, advances the count that frameTime() is computed from, and updates the progress. A run ends
// through finish() or stop(), whichever comes first; they share finished_, so the later call
// writes nothing more.
CaptureSession::CaptureSession(const CaptureSettings& settings, std::int32_t durationMs, std::FILE* progressOut)
    : CaptureSession(openFrameSink(settings), settings.fps, durationMs, progressOut)
{
}

CaptureSession::CaptureSession(std::unique_ptr<FrameSink> sink, int fps, std::int32_t durationMs, std::FILE* progressOut)
    : sink_(std::move(sink))
    , fps_(fps > 0 ? fps : 60)
    , out_(progressOut)
    , progress_(framesFor(durationMs, fps_), progressOut)
{
}

std::int32_t CaptureSession::frameTime(std::int64_t frame, int fps)
{
    return static_cast<std::int32_t>(frame * 1000 / fps);
}

int CaptureSession::framesFor(std::int32_t durationMs, int fps)
{
    // For 1001 ms at 60 fps the result is 61: frame 60 falls at 1000 ms, still inside, and frame
    // 61 at 1016 ms.
    if (durationMs <= 0 || fps <= 0)
        return 0;
    // The first n with n * 1000 / fps >= durationMs.
    return static_cast<int>((std::int64_t(durationMs) * fps + 999) / 1000);
}

void CaptureSession::addFrame(const RgbaImage& image)
{
    // The sink goes first: if it throws, the count and the demo time stay at this frame.
    sink_->addFrame(image);
    ++frames_;
    progress_.update(frames_);
}

void CaptureSession::finish()
{
    if (finished_)
        return;
    finished_ = true;
    sink_->finish();
    progress_.finish();
    if (out_)
        std::fprintf(out_, "Capture written to %s (%d frames at %d fps)\n", sink_->describe().c_str(), frames_, fps_);
}

std::string CaptureSession::stop()
{
    if (finished_)
        return sink_->describe();
    finished_ = true;
    progress_.finish();
    const std::string partial = sink_->stop();
    if (out_)
        std::fprintf(out_, "Capture interrupted after %d frames; the partial capture is in %s\n", frames_,
            partial.c_str());
    return partial;
}
