// The demo maker's loop on the sample demo, in one run:
//  - a save: from writing a changed timeline.txt (the colour of the flash at 1:00) to
//    the first frame presented that shows it, with the project watched and played at
//    1:00.200, as the player does with --watch: the folder watch, the compiling, the
//    build that shares the textures and scenes, the catch-up to 1:00.200 and the frame.
//    Median of 10 saves, against the baseline of the whole project built and loaded
//    from nothing in the same run (target: at most 100 ms);
//  - a start: the packed sample demo started with --start 60000 until its first frame
//    is written (--screenshot), against a start at 0 (target: at most 1.5 times it);
//    runs alternate, medians of 5 each.
// Usage: live_bench [--saves N] [--starts N]
#include "BenchClock.h"

#include "app/DemoTimeline.h"
#include "app/LiveSession.h"
#include "app/MainLoop.h"
#include "app/project/LiveProject.h"
#include "audio/AudioOutput.h"
#include "effects/ActiveEffectList.h"
#include "gfx/ComPtr.h"
#include "gfx/PresentParameters.h"
#include "gfx/gl/GlDevice.h"
#include "gfx/gl/GlDeviceOptions.h"
#include "gpu/StateBlock.h"
#include "music/MusicPlayer.h"
#include "render/RenderScratch.h"
#include "scene/RandomState.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path source = fs::path(MOONQUARRY_SOURCE_DIR) / "demo" / "sample";
const fs::path generated = fs::path(MOONQUARRY_BINARY_DIR) / "demo" / "sample";
const fs::path bin = fs::path(MOONQUARRY_BINARY_DIR) / "bin";

constexpr std::int32_t playedAt = 60200;

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), {} };
}

// No messages; the waits are short sleeps, as a window's loop makes them.
class IdlePump final : public MessagePump {
public:
    bool peek(MSG&) override { return false; }
    void dispatch(const MSG&) override { }
    void postQuit() override { }
    void waitMessage() override { usleep(1000); }
    void sleep(DWORD milliseconds) override { usleep(milliseconds * 1000); }
};

// A headless device of 1280 x 720.
struct Device {
    Device()
    {
        gl::setHeadless(true);
        direct3d.attach(Direct3DCreate8(D3D_SDK_VERSION));
        D3DCAPS8 caps {};
        direct3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps);
        profile = DeviceProfile(caps);
        profile.presentParameters = windowedPresentParameters(1280, 720);
        D3DPRESENT_PARAMETERS parameters = profile.presentParameters;
        if (FAILED(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                &parameters, device.addressOf())))
            throw std::string("no headless device");
    }
    ~Device() { StateBlockRegistry::instance().releaseAll(); }
    ComPtr<IDirect3D8> direct3d;
    ComPtr<IDirect3DDevice8> device;
    DeviceProfile profile;
};

struct SaveFigures {
    double fromNothingMs = 0;
    std::vector<double> savesMs;
};

SaveFigures measureSaves(int saves)
{
    const fs::path project = fs::temp_directory_path() / ("live_bench_" + std::to_string(getpid()));
    fs::remove_all(project);
    fs::copy(source, project, fs::copy_options::recursive);
    const std::string timeline = readText(project / "timeline.txt");
    const std::string flash = "1:00.000  start Fade  lead=0 duration=0:00.500 target=0 slot=0 0xFFFFFF on";
    const std::size_t at = timeline.find(flash);
    if (at == std::string::npos)
        throw std::string("the flash at 1:00 is not in the sample timeline");

    Device display;
    const DeviceContext context { *display.device, display.profile };
    RandomState random(1);
    RenderScratch scratch;
    ActiveEffectList slots;
    DemoTimeline demo;
    LiveProject live({ project, { generated / "art" }, generated / "sample-music.ogg" },
        DemoSurroundings { context, random, scratch, slots, TimelineCatchUp {} }, demo);
    SaveFigures figures;
    const double started = nowMs();
    if (live.update() != LiveProject::Update::replaced)
        throw "the sample project does not build: " + live.error();
    figures.fromNothingMs = nowMs() - started;

    audio::useSilentAudioDriver();
    MusicPlayer music;
    LiveSession session(LiveSession::Setup { context, demo, music, &live, false, true });
    bool presented = false;
    FrameHooks hooks;
    hooks.beginFrame = [&demo] { demo.content().targets().beginFrame(); };
    hooks.framePresented = [&](std::int32_t) { presented = true; };
    session.addHooks(hooks);
    // The clock stands at the time played, as when paused there.
    DemoClock clock(
        DemoClock::Counter { [] { return std::int64_t(playedAt); }, [] { return std::int64_t(1000); } });
    clock.start();
    IdlePump pump;
    bool forceRedraw = false;
    MainLoop loop(
        clock, pump, demo, display.device.get(), display.profile.presentParameters, forceRedraw, hooks);
    session.attach(loop);
    loop.jumpTo(playedAt);
    loop.iterate();

    for (int save = 0; save < saves; ++save) {
        // The settling of the previous save's notifications.
        for (int i = 0; i < 50; ++i)
            loop.iterate();
        const DemoContent* before = &demo.content();
        std::string changed = timeline;
        changed.replace(at, flash.size(),
            flash.substr(0, flash.size() - 11) + (save % 2 ? "0xFF8040 on" : "0x40FF80 on"));
        const double saved = nowMs();
        std::ofstream(project / "timeline.txt", std::ios::binary) << changed;
        presented = false;
        while (!presented || &demo.content() == before) {
            presented = false;
            loop.iterate();
            if (nowMs() - saved > 10000)
                throw std::string("no frame shows the save after 10 s: ") + live.error();
        }
        figures.savesMs.push_back(nowMs() - saved);
    }
    fs::remove_all(project);
    return figures;
}

// The wall time of the packed sample demo started at `start` until its first frame
// is written.
double startMs(std::int32_t start)
{
    const fs::path shot = fs::temp_directory_path() / ("live_bench_" + std::to_string(getpid()) + ".png");
    const std::string command = "cd '" + bin.string()
        + "' && SDL_AUDIODRIVER=dummy ./sample-demo --headless --no-dialog --size 1280x720 --screenshot '"
        + shot.string() + "' --start " + std::to_string(start) + " >/dev/null 2>&1";
    const double begun = nowMs();
    if (std::system(command.c_str()) != 0)
        throw "the sample demo failed to start at " + std::to_string(start) + " ms";
    const double ms = nowMs() - begun;
    fs::remove(shot);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    int saves = 10, starts = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--saves"))
            saves = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--starts"))
            starts = std::max(1, std::atoi(argv[i + 1]));
    }
    if (!fs::exists(bin / "sample-demo") || !fs::exists(generated / "art")) {
        std::fprintf(
            stderr, "live_bench: build the sample demo first (cmake --build build --target sample-demo)\n");
        return 1;
    }
    try {
        const SaveFigures figures = measureSaves(saves);
        std::vector<double> late, early;
        for (int i = 0; i < starts; ++i) {
            early.push_back(startMs(0));
            late.push_back(startMs(60000));
        }
        const double saveMs = median(figures.savesMs);
        std::printf("save to first frame at 1:00.200   median %8.1f ms of %d saves (min %.1f, max %.1f)\n",
            saveMs, saves, *std::min_element(figures.savesMs.begin(), figures.savesMs.end()),
            *std::max_element(figures.savesMs.begin(), figures.savesMs.end()));
        std::printf(
            "  baseline: built from nothing       %8.1f ms   ratio %.3f   target: at most 100 ms: %s\n",
            figures.fromNothingMs, saveMs / figures.fromNothingMs, saveMs <= 100 ? "met" : "NOT met");
        const double lateMs = median(late), earlyMs = median(early);
        std::printf("first frame of --start 60000       median %8.1f ms of %d runs\n", lateMs, starts);
        std::printf("  baseline: --start 0                %8.1f ms   ratio %.3f   target: at most 1.5: %s\n",
            earlyMs, lateMs / earlyMs, lateMs <= 1.5 * earlyMs ? "met" : "NOT met");
    } catch (const std::string& failure) {
        std::fprintf(stderr, "live_bench: %s\n", failure.c_str());
        return 1;
    }
    return 0;
}
