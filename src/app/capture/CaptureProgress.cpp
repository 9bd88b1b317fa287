// Progress line of a capture.
#include "app/capture/CaptureProgress.h"

#include <algorithm>
#include <chrono>
#include <unistd.h>

namespace {

// Works out how far a capture has come and prints it, in one of two styles depending on whether
// the output is a terminal. update() stores the count and decides whether a line is due, print()
// formats and writes it, and finish() closes with the last stored count. Time left is measured
// from the object's construction, on a steady clock that changes of the system time do not
// disturb.
std::int64_t steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string minutesSeconds(std::int64_t ms)
{
    // Rounds up, so that 0:00 appears only when nothing is left: 30380 ms becomes 31 seconds,
    // "0:31".
    const std::int64_t seconds = (ms + 999) / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
        static_cast<long long>(seconds % 60));
    return text;
}

} // namespace

CaptureProgress::CaptureProgress(int totalFrames, std::FILE* out)
    : CaptureProgress(totalFrames, out, out && isatty(fileno(out)), steadyMs)
{
}

CaptureProgress::CaptureProgress(
    int totalFrames, std::FILE* out, bool interactive, std::function<std::int64_t()> clockMs)
    : total_(totalFrames > 0 ? totalFrames : 0)
    , out_(out)
    , interactive_(interactive)
    , clockMs_(std::move(clockMs))
    , startMs_(clockMs_())
{
}

std::string CaptureProgress::formatLine(int framesDone, int totalFrames, std::int64_t elapsedMs)
{
    char text[128];
    if (totalFrames <= 0) {
        std::snprintf(text, sizeof text, "Capturing: %d frames", framesDone);
        return text;
    }
    const int percent = int(std::int64_t(framesDone) * 100 / totalFrames);
    std::string left = "estimating time left";
    if (framesDone > 0) {
        // Assumes the remaining frames take as long as the average so far: 1134 of 2700 frames in
        // 22000 ms leave 1566, or 30380 ms. Running past the total counts as nothing remaining.
        const std::int64_t remaining = std::max(0, totalFrames - framesDone);
        left = minutesSeconds(elapsedMs * remaining / framesDone) + " left";
    }
    std::snprintf(text, sizeof text, "Capturing %3d%% (%d/%d frames), %s", percent, framesDone, totalFrames,
        left.c_str());
    return text;
}

void CaptureProgress::update(int framesDone)
{
    // Stored before any early return, because finish() prints this count even when its own line
    // was held back.
    done_ = framesDone;
    if (!out_)
        return;
    const std::int64_t now = clockMs_();
    if (interactive_) {
        // A few updates a second keep the terminal readable and cost nothing.
        if (lastPrintMs_ >= 0 && now - lastPrintMs_ < 250)
            return;
        lastPrintMs_ = now;
        print(framesDone, false);
        return;
    }
    // Of 2700 frames, 269 is still tenth 0 and 270 starts tenth 1. Without a known length a line
    // comes every 600 frames.
    const int tenth = total_ > 0 ? int(std::int64_t(framesDone) * 10 / total_) : framesDone / 600;
    if (tenth == lastTenth_)
        return;
    lastTenth_ = tenth;
    print(framesDone, false);
}

void CaptureProgress::finish()
{
    if (finished_)
        return;
    finished_ = true;
    // Without a terminal the last tenth may already be on its own line.
    if (out_ && (interactive_ || done_ != lastPrinted_))
        print(done_, true);
}

void CaptureProgress::print(int framesDone, bool last)
{
    lastPrinted_ = framesDone;
    const std::string line = formatLine(framesDone, total_, clockMs_() - startMs_);
    if (interactive_)
        std::fprintf(out_, "\r%s\033[K%s", line.c_str(), last ? "\n" : "");
    else
        std::fprintf(out_, "%s\n", line.c_str());
    // The terminal line has no line end until the last one, so a buffered stream could hold it
    // back.
    std::fflush(out_);
}
