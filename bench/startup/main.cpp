// Start-up and frame times of a packed demo against a baseline packed demo in one
// run, as ratios (below 1.0: this build is faster). The baseline is the same demo
// packed by another build of the player, such as one of main from before the
// player was made to run on a bare desktop (linked against 160-odd shared
// libraries). The runs alternate, A B A B..., so that the machine's load falls on
// both alike; each figure is the median of its runs.
//  - load: the program started and ended at once (--version): the dynamic
//    loader's work;
//  - first picture: started, loaded and one frame drawn headless (--screenshot
//    at 0 ms), wall time of the whole process;
//  - frames: the whole demo drawn frame by frame headless at 1280 x 720
//    (--benchmark): median and 95th percentile frame time, and the init stages'
//    total the player reports.
// Usage: startup_bench --baseline PROGRAM [--demo PROGRAM] [--runs N]
//   (default demo: build/bin/sample-demo; its music file must lie beside each)
#include "BenchClock.h"
#include "app/capture/FrameTimeStats.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Figures {
    std::vector<double> load, firstPicture, median, p95, init;
};

// Runs the command in the program's folder; its output, and the wall time in ms.
std::string run(const fs::path& program, const std::string& options, double& ms)
{
    const std::string command = "cd '" + program.parent_path().string() + "' && SDL_AUDIODRIVER=dummy ./'"
        + program.filename().string() + "' " + options + " 2>&1";
    const double start = benchmarkClockMs();
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    char buffer[4096];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()))
        out += buffer;
    const int status = pipe ? pclose(pipe.release()) : -1;
    ms = benchmarkClockMs() - start;
    if (status != 0) {
        std::fprintf(
            stderr, "startup_bench: %s %s failed:\n%s", program.c_str(), options.c_str(), out.c_str());
        std::exit(1);
    }
    return out;
}

double numberAfter(const std::string& text, const char* label)
{
    const auto at = text.find(label);
    return at == std::string::npos ? 0 : std::atof(text.c_str() + at + std::strlen(label));
}

void measure(const fs::path& program, Figures& f)
{
    double ms = 0;
    run(program, "--version", ms);
    f.load.push_back(ms);
    const fs::path shot = fs::temp_directory_path() / ("startup_bench_" + std::to_string(getpid()) + ".png");
    run(program, "--headless --no-dialog --screenshot '" + shot.string() + "' --at 0", ms);
    fs::remove(shot);
    f.firstPicture.push_back(ms);
    const std::string report = run(program, "--headless --no-dialog --benchmark --size 1280x720", ms);
    f.median.push_back(numberAfter(report, "frame time median "));
    f.p95.push_back(numberAfter(report, "95th percentile "));
    f.init.push_back(numberAfter(report, "Total "));
}

void line(
    const char* name, const std::vector<double>& ours, const std::vector<double>& base, const char* unit)
{
    const double a = median(ours), b = median(base);
    std::printf("%-28s %10.2f %s %10.2f %s   ratio %.3f\n", name, a, unit, b, unit, b > 0 ? a / b : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    fs::path demo = fs::path(MOONQUARRY_BINARY_DIR) / "bin" / "sample-demo";
    fs::path baseline;
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--baseline" && i + 1 < argc)
            baseline = argv[++i];
        else if (arg == "--demo" && i + 1 < argc)
            demo = argv[++i];
        else if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: startup_bench --baseline PROGRAM [--demo PROGRAM] [--runs N]\n");
            return 2;
        }
    }
    if (baseline.empty() || !fs::exists(baseline) || !fs::exists(demo)) {
        std::fprintf(stderr,
            "startup_bench: needs the packed demo (%s) and a baseline packed by another build, for example "
            "main's:\n"
            "  git worktree add /tmp/moonquarry-main main\n"
            "  cmake -S /tmp/moonquarry-main -B /tmp/moonquarry-main/build -G Ninja "
            "-DCMAKE_BUILD_TYPE=RelWithDebInfo\n"
            "  cmake --build /tmp/moonquarry-main/build --target sample-demo\n"
            "  startup_bench --baseline /tmp/moonquarry-main/build/bin/sample-demo\n",
            demo.c_str());
        return 2;
    }
    demo = fs::absolute(demo);
    baseline = fs::absolute(baseline);
    Figures ours, base;
    for (int i = 0; i < runs; ++i) {
        measure(demo, ours);
        measure(baseline, base);
        std::fprintf(stderr, "startup_bench: run %d of %d done\n", i + 1, runs);
    }
    std::printf("%-28s %13s %13s   (medians of %d alternating runs)\n", "", "this build", "baseline", runs);
    line("load (--version)", ours.load, base.load, "ms");
    line("first picture (process)", ours.firstPicture, base.firstPicture, "ms");
    line("init stages (player's own)", ours.init, base.init, "ms");
    line("frame time median", ours.median, base.median, "ms");
    line("frame time 95th percentile", ours.p95, base.p95, "ms");
    return 0;
}
