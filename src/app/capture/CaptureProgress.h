// The progress line of a capture on the terminal: percent, frames and the time
// left, rewritten in place on a terminal and printed every tenth otherwise.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

class CaptureProgress {
public:
    // totalFrames may be 0 when the length is not known; the line then shows
    // frames only. The clock (milliseconds) is injectable for tests.
    explicit CaptureProgress(int totalFrames, std::FILE* out = stderr);
    CaptureProgress(int totalFrames, std::FILE* out, bool interactive, std::function<std::int64_t()> clockMs);

    void update(int framesDone);
    // Prints the last line and a line end.
    void finish();

    // "Capturing  42% (1134/2700 frames), 0:31 left"
    static std::string formatLine(int framesDone, int totalFrames, std::int64_t elapsedMs);

private:
    void print(int framesDone, bool last);

    int total_;
    std::FILE* out_;
    bool interactive_;
    std::function<std::int64_t()> clockMs_;
    std::int64_t startMs_;
    std::int64_t lastPrintMs_ = -1;
    int lastTenth_ = -1;
    int done_ = 0;
    int lastPrinted_ = -1;
    bool finished_ = false;
};
