// Capture benchmarks, each a ratio against the demo's own duration (1.0 = as
// fast as the demo plays):
//  - encoder: 1280 x 720 RGBA frames at 60 fps with the sample music, through
//    VideoCapture alone (frames made up in memory);
//  - player: the packed sample demo captured headless at 1280 x 720, 60 fps,
//    when build/bin/sample-demo exists and the player can capture; its
//    --benchmark run tells how much of that is rendering.
// Usage: demo_bench [--seconds N] [--preset NAME] [--skip-player]
#include "BenchClock.h"
#include "app/capture/FrameTimeStats.h"
#include "app/capture/VideoCapture.h"

#include <sndfile.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path binaryDir = MOONQUARRY_BINARY_DIR;

// A moving picture, so the encoder has real work: a scrolling gradient with a
// bouncing block, different on every frame.
void paint(std::vector<std::uint8_t>& rgba, int w, int h, int frame)
{
    // Modulo sends the block's corner back to the left or top edge at the end of its range: at
    // 1280 pixels wide, frame 155 gives 1085 % 1080 = 5. The ranges stop 200 short of the picture
    // so the block is never cut off, which requires both w and h to be above 200.
    const int bx = (frame * 7) % (w - 200), by = (frame * 5) % (h - 200);
    for (int y = 0; y < h; ++y) {
        // Rows are packed with no padding, four bytes a pixel. Converting y first makes the whole
        // offset a size_t product.
        std::uint8_t* row = rgba.data() + std::size_t(y) * w * 4;
        for (int x = 0; x < w; ++x) {
            const bool block = x >= bx && x < bx + 200 && y >= by && y < by + 200;
            // The mask wraps the gradient within a byte: x = 100 at frame 60 gives 280, stored as
            // 24.
            row[x * 4 + 0] = block ? 255 : std::uint8_t((x + frame * 3) & 255);
            row[x * 4 + 1] = block ? 240 : std::uint8_t((y + frame) & 255);
            row[x * 4 + 2] = block ? 40 : std::uint8_t(((x ^ y) + frame) & 255);
            row[x * 4 + 3] = 255;
        }
    }
}

// Returns the wall time of the shell command in ms, or -1 for any status but 0, so callers test
// for a negative value before using the time.
double run(const std::string& command)
{
    const double start = benchmarkClockMs();
    const int status = std::system(command.c_str());
    const double elapsed = benchmarkClockMs() - start;
    return status == 0 ? elapsed : -1;
}

} // namespace

int main(int argc, char** argv)
{
    double seconds = 20;
    bool skipPlayer = false;
    VideoCapture::Options options;
    for (int i = 1; i < argc; ++i) {
        // An option given last without its value fails this test and ends in the usage message
        // with exit status 2.
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--preset") && i + 1 < argc)
            options.preset = argv[++i];
        else if (!std::strcmp(argv[i], "--skip-player"))
            skipPlayer = true;
        else {
            std::fprintf(stderr, "usage: demo_bench [--seconds N] [--preset NAME] [--skip-player]\n");
            return 2;
        }
    }
    const int w = 1280, h = 720, fps = 60;
    // The product is cut to whole frames: 20 seconds give 1200 frames, 0.51 seconds give 30.
    const int frames = int(seconds * fps);
    fs::path music = binaryDir / "demo" / "sample" / "sample-music.ogg";
    if (!fs::exists(music))
        music.clear();
    // The process id keeps two runs at the same time from writing to one file.
    const fs::path out = fs::temp_directory_path() / ("moonquarry_bench_" + std::to_string(getpid()) + ".mp4");

    std::printf("encoder: %d frames of %d x %d at %d fps (%.0f s of video), preset %s, music %s\n", frames, w, h, fps,
        seconds, options.preset.c_str(), music.empty() ? "none (build sample-demo-assets)" : "sample-music.ogg");
    std::vector<std::uint8_t> rgba(std::size_t(w) * h * 4);
    double paintMs = 0, paintCpuMs = 0;
    // Both clocks start before the capture is constructed and are read after its scope closes, so
    // set-up, finish() and destruction all count as encoding cost.
    const double start = benchmarkClockMs();
    const double cpuStart = cpuMs();
    VideoCapture::Timings timings;
    {
        VideoCapture capture(out.string(), w, h, fps, music.string(), options);
        for (int i = 0; i < frames; ++i) {
            const double p0 = benchmarkClockMs(), c0 = cpuMs();
            paint(rgba, w, h, i);
            paintMs += benchmarkClockMs() - p0;
            paintCpuMs += cpuMs() - c0;
            capture.addFrame(RgbaImage::bottomUp(rgba.data(), w, h));
        }
        // The timings are copied out here because the capture is gone once the scope ends, while
        // the report comes after it.
        capture.finish();
        timings = capture.timings();
    }
    // Painting is the benchmark's own cost and is taken off: 9000 ms elapsed with 1000 ms of
    // painting leaves 8000 ms, a ratio of 0.400 for 20 seconds of video.
    const double total = benchmarkClockMs() - start - paintMs;
    const double cpu = cpuMs() - cpuStart - paintCpuMs;
    const double videoMs = seconds * 1000.0;
    std::printf("encoder: %.0f ms for %.0f ms of video: ratio %.3f (%.1f fps)\n", total, videoMs, total / videoMs,
        frames * 1000.0 / total);
    std::printf("  CPU time %.0f ms (%.2f ms/frame over all threads)\n", cpu, cpu / frames);
    // The last figure is the remainder of the total after the three stages the capture timed
    // itself.
    std::printf("  RGBA to YUV %.0f ms (%.2f ms/frame), H.264 %.0f ms (%.2f ms/frame), AAC %.0f ms, other %.0f ms\n",
        timings.convert, timings.convert / frames, timings.video, timings.video / frames, timings.audio,
        total - timings.convert - timings.video - timings.audio);
    std::printf("  file %.1f MB\n", double(fs::file_size(out)) / 1e6);
    fs::remove(out);

    const fs::path demo = binaryDir / "bin" / "sample-demo";
    if (skipPlayer)
        return 0;
    // The player part is optional: a missing demo ends with status 0, and no ratio changes the
    // exit status either.
    if (!fs::exists(demo)) {
        std::printf("player: %s not built; skipped\n", demo.c_str());
        return 0;
    }
    // The capture ratio divides by this constant, so it must follow any change of the timeline's
    // length: 54000 ms of capture would print 0.750.
    const double demoMs = 72000; // the sample demo's length (demo/sample/timeline.txt)
    // Prefix of both player commands: the demo is started by a relative path from its own folder,
    // and SDL's dummy audio driver spares it a sound device.
    const std::string cd = "cd '" + (binaryDir / "bin").string() + "' && SDL_AUDIODRIVER=dummy ";
    const double benchMs = run(cd + "./sample-demo --headless --no-dialog --benchmark --size 1280x720 > "
        + (binaryDir / "demo_bench_benchmark.txt").string() + " 2>&1");
    const fs::path capture = fs::temp_directory_path() / ("moonquarry_bench_demo_" + std::to_string(getpid()) + ".mp4");
    const double captureMs = run(cd + "./sample-demo --headless --no-dialog --capture '" + capture.string()
        + "' --fps 60 --size 1280x720 > /dev/null 2>&1");
    // If either run fails, neither figure is printed. The capture may be partial or absent;
    // removing an absent file is no error.
    if (benchMs < 0 || captureMs < 0) {
        std::printf("player: the sample demo could not be benchmarked or captured (see %s)\n",
            (binaryDir / "demo_bench_benchmark.txt").c_str());
        fs::remove(capture);
        return 0;
    }
    std::printf("player: --benchmark run %.0f ms (start-up and rendering; its report is in %s)\n", benchMs,
        (binaryDir / "demo_bench_benchmark.txt").c_str());
    std::printf("player: capture of the sample demo at 1280 x 720, 60 fps: %.0f ms for %.0f ms of demo: ratio %.3f %s\n",
        captureMs, demoMs, captureMs / demoMs, captureMs <= demoMs ? "(within the demo's duration)" : "(SLOWER than the demo)");
    fs::remove(capture);
    return 0;
}
