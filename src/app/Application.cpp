// The entry routine.
#include "app/Application.h"

#include "app/DemoClock.h"
#include "app/DemoContent.h"
#include "app/DemoTimeline.h"
#include "app/Display.h"
#include "app/EffectWarmUp.h"
#include "app/FatalErrors.h"
#include "app/LiveSession.h"
#include "app/LoadingScreen.h"
#include "app/MainLoop.h"
#include "app/ScopeGuard.h"
#include "app/SettingsChoice.h"
#include "app/capture/CaptureSession.h"
#include "app/capture/FrameTimeStats.h"
#include "app/capture/PngFrameWriter.h"
#include "app/project/LiveProject.h"
#include "archive/ArchiveStream.h"
#include "archive/FileTable.h"
#include "audio/AudioOutput.h"
#include "effects/ActiveEffectList.h"
#include "gfx/gl/GlDevice.h"
#include "gfx/gl/GlDeviceOptions.h"
#include "gpu/StateBlock.h"
#include "music/MusicPlayer.h"
#include "platform/Clock.h"
#include "platform/DebugOutput.h"
#include "platform/ExecutablePath.h"
#include "platform/InterruptRequest.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"
#include "platform/Window.h"
#include "render/RenderContext.h"
#include "render/RenderScratch.h"
#include "scene/RandomState.h"
#include "script/TextSource.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace {

// Demo time that advances frame by frame (capture, benchmark) or stands still
// (screenshot), whatever the wall clock does; it counts from the time the run starts.
class FrameClock {
public:
    explicit FrameClock(int fps)
        : fps_(fps)
    {
    }
    DemoClock::Counter counter()
    {
        return DemoClock::Counter { [this] { return std::int64_t(timeMs()) * 1000; },
            [] { return std::int64_t(1000000); } };
    }
    std::int32_t timeMs() const { return CaptureSession::frameTime(frame_, fps_); }
    void advance() { ++frame_; }

private:
    int fps_;
    std::int64_t frame_ = 0;
};

RgbaImage readFrame(IDirect3DDevice8* device, std::vector<std::uint8_t>& pixels)
{
    UINT width = 0, height = 0;
    if (!gl::readBackBuffer(device, pixels, width, height))
        throw "Unable to read the back buffer";
    return RgbaImage::topDown(pixels.data(), int(width), int(height));
}

enum class RunMode { Play, Capture, Screenshot, Benchmark };

RunMode runModeOf(const CommandLine& options)
{
    if (!options.screenshot.empty())
        return RunMode::Screenshot;
    if (!options.capture.empty())
        return RunMode::Capture;
    if (options.benchmark)
        return RunMode::Benchmark;
    return RunMode::Play;
}

DisplayOptions displayOptionsFor(const CommandLine& options, RunMode mode)
{
    DisplayOptions displayOptions;
    displayOptions.windowed = options.windowed;
    displayOptions.windowWidth = options.windowWidth;
    displayOptions.windowHeight = options.windowHeight;
    displayOptions.headless = options.headless;
    // Pictures made frame by frame have the size asked for, not a display mode's.
    if (mode != RunMode::Play && options.width) {
        displayOptions.windowed = true;
        displayOptions.windowWidth = options.width;
        displayOptions.windowHeight = options.height;
    } else if (mode == RunMode::Capture) {
        displayOptions.windowed = true;
        displayOptions.windowWidth = 1280;
        displayOptions.windowHeight = 720;
    }
    return displayOptions;
}

// The debug line and the loading-screen stage of each step of loading a build.
void reportLoadStep(DemoLoadStep step, const std::function<void(const char*)>& stage,
    const std::function<void(std::int32_t)>& beginStage)
{
    switch (step) {
    case DemoLoadStep::targets:
        stage("Moonquarry: Init stage 1/4 - Allocating render targets\r\n");
        break;
    case DemoLoadStep::textures:
        stage("Moonquarry: Init stage 2/4 - Loading textures\r\n");
        beginStage(1);
        break;
    case DemoLoadStep::scenes:
        stage("Moonquarry: Init stage 3/4 - Loading scenes\r\n");
        beginStage(2);
        break;
    case DemoLoadStep::script:
        stage("Moonquarry: Init stage 3/4 - Loading script\r\n");
        break;
    }
}

ProjectSources projectSources(const CommandLine& options)
{
    ProjectSources sources { options.project, {}, options.musicFile };
    for (const std::string& folder : options.extraFolders)
        sources.extraFolders.emplace_back(folder);
    return sources;
}

// The time a run starts at, checked against the demo's length.
std::int32_t startTime(const CommandLine& options, RunMode mode, std::int32_t durationMs)
{
    const std::int32_t start
        = mode == RunMode::Screenshot ? options.screenshotAt : options.startMs.value_or(0);
    if (start > 0 && start >= durationMs)
        throw "The time " + formatTime(start) + " lies past the end of the demo, which ends at "
            + formatTime(durationMs);
    return start;
}

// Loads the packed demo, or compiles the project, behind the loading screen; loads the
// music, and draws every effect once so that the driver is ready for them. Returns the
// project played live, if any.
std::unique_ptr<LiveProject> loadDemo(const CommandLine& options, StartupTimes& startup, Display& display,
    MusicPlayer& music, DemoTimeline& demo, const DemoSurroundings& surroundings)
{
    std::optional<LoadingScreen> loadingScreen;
    loadingScreen.emplace(surroundings.device);
    ScopeGuard loadingGuard([&] {
        // Shown full once more when it goes, also while an error unwinds.
        if (loadingScreen && loadingScreen->hasPicture())
            loadingScreen->draw(100);
        loadingScreen.reset();
    });
    auto stage = [&](const char* line) {
        OutputDebugStringA(line);
        startup.beginStage(std::string(line, std::string(line).find('\r')).substr(11));
    };
    auto beginStage = [&](std::int32_t number) {
        loadingScreen->setStage(number);
        loadingScreen->draw(0);
    };
    const DemoLoading loading { [&](DemoLoadStep step) { reportLoadStep(step, stage, beginStage); },
        loadingScreen->progress() };

    std::unique_ptr<LiveProject> project;
    // The packed demo's files, which live only while loading.
    std::optional<FileTable> files;
    if (options.project.empty()) {
        stage("Moonquarry: Init stage 1/4 - Decompressing archive\r\n");
        beginStage(0);
        {
            ArchiveStream archive;
            archive.setProgress(loadingScreen->progress());
            files.emplace(archive);
        }
        try {
            demo.replace(std::make_unique<DemoContent>(surroundings, *files, loading));
        } catch (const DemoLoadError& error) {
            throw std::string(error.what());
        }
    } else {
        stage("Moonquarry: Init stage 1/4 - Compiling project\r\n");
        beginStage(0);
        project = std::make_unique<LiveProject>(projectSources(options), surroundings, demo);
        // A project played live starts with its mistakes shown, and waits for a save.
        if (project->update(loading) == LiveProject::Update::failed) {
            if (!options.watch)
                throw project->error();
            std::fprintf(stderr, "moonquarry: %s\n", project->error().c_str());
        }
    }
    stage("Moonquarry: Init stage 4/4 - Loading music\r\n");
    beginStage(3);
    music.setWindow(display.window);
    if (project)
        music.load(project->musicFile(), loadingScreen->progress());
    else
        music.load(*files, loadingScreen->progress());
    startup.beginStage("Preparing effects");
    if (demo.loaded())
        warmUpEffects(demo.content().renderContext(), demo.content().events());
    startup.endStage();
    if (loadingScreen->hasPicture())
        loadingScreen->draw(100);
    loadingScreen.reset();
    // The driver may still hold what loading drew (the warm-up, the last loading picture):
    // it is drawn now, so that the first frame does not pay for it.
    gl::finishDrawing(display.device());
    return project;
}

// The main loop's hooks into the demo, the music and the device, whatever the run makes.
FrameHooks demoHooks(DemoTimeline& demo, MusicPlayer& music, const DeviceContext& device)
{
    return FrameHooks {
        .beginFrame = [&demo] { demo.beginFrame(); },
        .setStageFiltering
        = [&device](DWORD stage, bool on) { device.profile.setStageFiltering(device.device, stage, on); },
        .setMusicPaused = [&music](bool pause) { music.setPaused(pause); },
        .releaseTargets = [&demo] { demo.releaseTargets(); },
        .releaseShadowMaps = [&demo] { demo.releaseShadowMaps(); },
        .releaseStateBlocks = [] { StateBlockRegistry::instance().releaseAll(); },
        .restoreTargets = [&demo] { demo.restoreTargets(); },
        .restoreShadowMaps = [&demo] { demo.restoreShadowMaps(); },
        .framePresented = nullptr,
        .frameSkipped = nullptr,
        .beforeFrame = nullptr,
        .keyDown = nullptr,
        .drawOverlay = nullptr,
        .seekMusic = [&music](std::int32_t t) { music.seek(t); },
    };
}

// What a run keeps while its frames are drawn and what it makes of them: a video, a
// screenshot or frame times.
struct FrameRun {
    FrameRun(const CommandLine& options, Display& display, std::int32_t start, std::int32_t end)
        : options(options)
        , display(display)
        , start(start)
        , end(end)
        , frameClock(options.fps)
    {
    }

    bool withinTimeline(std::int32_t t) const { return end <= 0 || t < end; }
    // Frame by frame, the pictures end with the timeline, also when an effect stays
    // in a hidden slot and the demo itself would never end.
    void nextFrame()
    {
        frameClock.advance();
        if (!withinTimeline(start + frameClock.timeMs()))
            PostQuitMessage(0);
    }
    // Ctrl+C (or another signal that would end the process) ends a capture after the
    // frame in hand, keeping what was written.
    bool interruptedNow()
    {
        if (!interrupt->requested())
            return false;
        interrupted = true;
        PostQuitMessage(0);
        return true;
    }

    const CommandLine& options;
    Display& display;
    const std::int32_t start;
    // Where frames drawn one by one stop: the end asked for, else the timeline's end.
    const std::int32_t end;
    FrameClock frameClock;
    std::unique_ptr<CaptureSession> capture;
    std::optional<InterruptRequest> interrupt;
    bool interrupted = false;
    FrameTimeStats frameTimes;
    double lastFrameEnd = 0;
    std::vector<std::uint8_t> pixels;
};

void hookCapture(FrameRun& run, FrameHooks& hooks, const MusicPlayer& music)
{
    CaptureSettings settings;
    settings.path = run.options.capture;
    settings.fps = run.options.fps;
    settings.width = int(run.display.presentParameters().BackBufferWidth);
    settings.height = int(run.display.presentParameters().BackBufferHeight);
    settings.musicBytes = music.musicBytes();
    settings.musicName = music.musicName();
    settings.musicStartMs = run.start;
    run.capture = std::make_unique<CaptureSession>(settings, run.end > 0 ? run.end - run.start : 0);
    run.interrupt.emplace();
    theDemoClock().setCounter(run.frameClock.counter());
    hooks.framePresented = [&run](std::int32_t t) {
        if (run.interruptedNow())
            return;
        // The empty frames the loop draws after the timeline's end, before it quits,
        // would make the video longer than the demo.
        if (run.withinTimeline(t))
            run.capture->addFrame(readFrame(run.display.device(), run.pixels));
        run.nextFrame();
    };
    // A lost device shows no new picture: the video holds the last one (black
    // before the first), so it stays as long as the music.
    hooks.frameSkipped = [&run](std::int32_t t) {
        if (run.interruptedNow())
            return;
        const int width = int(run.display.presentParameters().BackBufferWidth);
        const int height = int(run.display.presentParameters().BackBufferHeight);
        if (run.pixels.empty()) {
            run.pixels.assign(std::size_t(width) * std::size_t(height) * 4, 0);
            for (std::size_t alpha = 3; alpha < run.pixels.size(); alpha += 4)
                run.pixels[alpha] = 255;
        }
        if (run.withinTimeline(t))
            run.capture->addFrame(RgbaImage::topDown(run.pixels.data(), width, height));
        run.nextFrame();
    };
}

void hookScreenshot(FrameRun& run, FrameHooks& hooks)
{
    // The frame clock stands still: demo time stays where the run starts.
    theDemoClock().setCounter(run.frameClock.counter());
    hooks.framePresented = [&run](std::int32_t) {
        PngFrameWriter::writePng(run.options.screenshot, readFrame(run.display.device(), run.pixels));
        PostQuitMessage(0);
    };
    // The time stands still, so the picture is owed until the device is back.
    hooks.frameSkipped = [&run](std::int32_t) { run.display.forceRedraw = true; };
}

void hookBenchmark(FrameRun& run, FrameHooks& hooks)
{
    theDemoClock().setCounter(run.frameClock.counter());
    run.lastFrameEnd = benchmarkClockMs();
    hooks.framePresented = [&run](std::int32_t t) {
        // A frame counts once it is drawn: the driver may hold a few frames before
        // drawing them all at once, which would show as one long frame and two short.
        gl::finishDrawing(run.display.device());
        const double now = benchmarkClockMs();
        run.frameTimes.add(now - run.lastFrameEnd, t);
        run.lastFrameEnd = now;
        run.nextFrame();
    };
    hooks.frameSkipped = [&run](std::int32_t) { run.nextFrame(); };
}

void hookRunMode(RunMode mode, FrameRun& run, FrameHooks& hooks, const MusicPlayer& music)
{
    switch (mode) {
    case RunMode::Play:
        if (run.options.endMs)
            hooks.framePresented = [&run](std::int32_t t) {
                if (t >= *run.options.endMs)
                    PostQuitMessage(0);
            };
        break;
    case RunMode::Capture:
        hookCapture(run, hooks, music);
        break;
    case RunMode::Screenshot:
        hookScreenshot(run, hooks);
        break;
    case RunMode::Benchmark:
        hookBenchmark(run, hooks);
        break;
    }
}

// Finishes what the run made after the loop ended; returns the exit status.
int finishRun(RunMode mode, FrameRun& run, std::uint64_t compilesBeforePlay)
{
    if (run.capture && (run.interrupted || run.interrupt->requested())) {
        run.capture->stop();
        return run.interrupt->exitStatus(); // as a shell reports a program the signal ended
    }
    if (run.capture)
        run.capture->finish();
    if (mode == RunMode::Benchmark) {
        const std::uint64_t compiles = gl::programCompileCount(run.display.device()) - compilesBeforePlay;
        std::printf("%s\nSlowest frame at %.2f s of the demo; %llu shaders compiled while playing\n",
            run.frameTimes.report().c_str(), run.frameTimes.slowestAt() / 1000.0,
            static_cast<unsigned long long>(compiles));
        if (run.options.verbose)
            std::printf(
                "Frame time by two seconds of the demo:\n%s", run.frameTimes.reportBySpan(2000).c_str());
    }
    if (mode == RunMode::Screenshot)
        std::fprintf(stderr, "Screenshot at %d ms written to %s\n", run.options.screenshotAt,
            run.options.screenshot.c_str());
    return 0;
}

int play(const CommandLine& options, EmbeddedModule& settingsWindow)
{
    const RunMode mode = runModeOf(options);
    if (!options.headless && !displayPresent())
        throw "No display found to open the demo's window on; run with --headless to play without one";
    StartupTimes startup;

    const std::uint32_t seed = GetTickCount();
    RandomState random(seed);

    // Pictures made frame by frame do not play the music: its syncs would pull the
    // frame clock to the wall clock.
    const bool playsMusic = mode == RunMode::Play;
    if (!playsMusic)
        audio::useSilentAudioDriver();
    // The FMOD module beside the program is code run as the viewer: it is looked for
    // only when the music is heard.
    MusicPlayer music(executableDirectory(), playsMusic && !options.headless);
    music.setClockSync([](std::int32_t expected) { theDemoClock().resync(expected); });

    Display display;
    const DisplayOptions displayOptions = displayOptionsFor(options, mode);
    display.setOptions(displayOptions);
    // The dialog asks for a full-screen mode: only a full-screen play on a desktop shows it.
    const bool showDialog
        = mode == RunMode::Play && !displayOptions.windowed && !options.headless && !options.noDialog;
    display.setSettingsChooser(
        chooseSettings(music, SettingsSource { SettingsStore(), showDialog ? &settingsWindow : nullptr }));
    if (!display.open())
        return display.cancelled ? 0 : 1;
    // Every recorded state block goes before the device does.
    ScopeGuard stateBlocksGuard([] { StateBlockRegistry::instance().releaseAll(); });
    const DeviceContext device = display.context();

    RenderScratch scratch;
    ActiveEffectList& slots = theActiveEffectList();
    const DemoSurroundings surroundings { device, random, scratch, slots,
        TimelineCatchUp { options.fps, seed } };
    DemoTimeline demo;
    // Shutdown: the slots' storage first, then the build (each start event deletes its effect).
    ScopeGuard slotsGuard([&] { slots.freeStorage(); });
    const std::unique_ptr<LiveProject> project
        = loadDemo(options, startup, display, music, demo, surroundings);
    if (options.verbose || mode == RunMode::Benchmark)
        std::fputs(startup.report().c_str(), stderr);

    const std::int32_t durationMs = demo.loaded() ? demo.content().timeline().lengthMs() : 0;
    // A watched project that does not build yet has no length: it starts where asked
    // and the first save that builds is put in play there.
    const std::int32_t start = startTime(options, mode, demo.loaded() ? durationMs : INT32_MAX);
    FrameRun run(options, display, start,
        options.endMs ? std::min(*options.endMs, std::max(durationMs, 1)) : durationMs);
    FrameHooks hooks = demoHooks(demo, music, device);
    hookRunMode(mode, run, hooks, music);

    // A window gets the seek keys; a project played live, its reloads.
    std::optional<LiveSession> live;
    if (mode == RunMode::Play && (displayOptions.windowed || project))
        live.emplace(LiveSession::Setup { device, demo, music, project.get(),
            displayOptions.windowed && !options.headless, options.watch, !options.endMs });
    if (live)
        live->addHooks(hooks);

    PlatformMessagePump messages;
    theDemoClock().start();
    const std::uint64_t compilesBeforePlay = gl::programCompileCount(display.device());
    MainLoop loop(theDemoClock(), messages, demo, display.device(), display.presentParameters(),
        display.forceRedraw, std::move(hooks));
    if (live)
        live->attach(loop);
    // Demo time 0 is the start; a screenshot or a part jumps straight to its time.
    if (start > 0)
        loop.jumpTo(start);
    if (playsMusic)
        music.play(start);
    // A simulated device loss counts the demo's frames, not the loading screen's.
    gl::setSimulatedDeviceLoss(options.simulateDeviceLoss);
    loop.run();
    return finishRun(mode, run, compilesBeforePlay);
}

}

int runPlayer(const CommandLine& options, EmbeddedModule& settingsWindow)
{
    setDebugOutputShown(options.verbose);
    if (options.headless) {
        setMessageBoxesShown(false);
        gl::setHeadless(true);
        // No sound card is needed to run without a display, unless one is asked for.
        audio::useSilentAudioDriver();
    }
    if (!options.dataFile.empty())
        setArchiveDataFile(options.dataFile);
    return runShowingFatalErrors([&] { return play(options, settingsWindow); });
}
