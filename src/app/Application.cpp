// The entry routine.
#include "app/Application.h"

#include "app/DemoClock.h"
#include "app/Display.h"
#include "app/LoadingScreen.h"
#include "app/MainLoop.h"
#include "app/ScopeGuard.h"
#include "app/EffectWarmUp.h"
#include "app/ScriptTimeline.h"
#include "app/SettingsChoice.h"
#include "app/capture/CaptureSession.h"
#include "app/capture/FrameTimeStats.h"
#include "app/capture/PngFrameWriter.h"
#include "archive/ArchiveStream.h"
#include "archive/FileTable.h"
#include "audio/AudioOutput.h"
#include "effects/ActiveEffectList.h"
#include "gfx/gl/GlDevice.h"
#include "gfx/gl/GlDeviceOptions.h"
#include "gpu/ShadowMapPool.h"
#include "gpu/StateBlock.h"
#include "gpu/TargetClear.h"
#include "gpu/TargetTable.h"
#include "gpu/TextureTable.h"
#include "music/MusicPlayer.h"
#include "platform/Clock.h"
#include "platform/DebugOutput.h"
#include "platform/InterruptRequest.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"
#include "platform/Window.h"
#include "render/RenderContext.h"
#include "render/RenderScratch.h"
#include "render/ShadowMapReservations.h"
#include "scene/RandomState.h"
#include "scene/SceneLibrary.h"
#include "script/ScriptLoader.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace {

// Demo time that advances frame by frame (capture, benchmark) or stands still
// (screenshot), whatever the wall clock does.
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
    std::int32_t timeMs() const { return fixed_ ? *fixed_ : CaptureSession::frameTime(frame_, fps_); }
    void advance() { ++frame_; }
    void fixAt(std::int32_t ms) { fixed_ = ms; }

private:
    int fps_;
    std::int64_t frame_ = 0;
    std::optional<std::int32_t> fixed_;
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

int play(const CommandLine& options, EmbeddedModule& settingsWindow)
{
    const RunMode mode = runModeOf(options);
    if (!options.headless && !displayPresent())
        throw "No display found to open the demo's window on; run with --headless to play without one";
    StartupTimes startup;

    RandomState random(GetTickCount());

    // Pictures made frame by frame do not play the music: its syncs would pull the
    // frame clock to the wall clock.
    const bool playsMusic = mode == RunMode::Play;
    if (!playsMusic)
        audio::useSilentAudioDriver();
    MusicPlayer music;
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

    std::optional<LoadingScreen> loadingScreen;
    loadingScreen.emplace(device);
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
    // Objects that live only while loading; destroyed after stage 4 (or while unwinding).
    std::optional<FileTable> files;

    auto beginStage = [&](std::int32_t number) {
        loadingScreen->setStage(number);
        loadingScreen->draw(0);
    };

    stage("Moonquarry: Init stage 1/4 - Decompressing archive\r\n");
    beginStage(0);
    {
        ArchiveStream archive;
        archive.setProgress(loadingScreen->progress());
        files.emplace(archive);
    }
    stage("Moonquarry: Init stage 1/4 - Allocating render targets\r\n");
    FileData targetsFile;
    files->take("targets.bin", targetsFile);
    TargetTable targets(device, std::span<const std::uint8_t>(targetsFile.data(), targetsFile.size()));
    setTargetClearHandler(
        [&targets](std::uint32_t index, bool clear) { targets.setClearEachFrame(index, clear); });
    ScopeGuard targetClearGuard([] { setTargetClearHandler({}); });
    ShadowMapPool shadowMaps(device, targets.shadowSizeCode());
    ShadowMapReservations shadowMapReservations(shadowMaps);
    stage("Moonquarry: Init stage 2/4 - Loading textures\r\n");
    beginStage(1);
    TextureTable textures(device, *files, &targets, loadingScreen->progress());
    stage("Moonquarry: Init stage 3/4 - Loading scenes\r\n");
    beginStage(2);
    ScopeGuard scenesGuard([] { SceneLibrary::destroyInstance(); });
    SceneLibrary& scenes = SceneLibrary::instance();
    SceneLoadContext sceneContext;
    sceneContext.files = &*files;
    sceneContext.limits = SceneDeviceLimits::of(device.profile);
    sceneContext.device = &device.device;
    sceneContext.shadowMaps = &shadowMapReservations;
    sceneContext.progress = loadingScreen->progress();
    scenes.loadAll(sceneContext);
    stage("Moonquarry: Init stage 3/4 - Loading script\r\n");
    ScriptEventList& events = theScriptEventList();
    ActiveEffectList& slots = theActiveEffectList();
    // Shutdown: the slots' storage first, then the events (each start event deletes its effect).
    ScopeGuard eventsGuard([&] {
        slots.freeStorage();
        events.clear();
    });
    loadScript(events, EffectLoadContext { &scenes, &*files, &device.device, &device.profile });
    RenderScratch scratch;
    const RenderContext renderContext { device, targets, textures, &shadowMaps, random, scratch };
    ScriptTimeline timeline(events, slots, renderContext);
    stage("Moonquarry: Init stage 4/4 - Loading music\r\n");
    beginStage(3);
    music.setWindow(display.window);
    music.load(*files, loadingScreen->progress());
    startup.beginStage("Preparing effects");
    warmUpEffects(renderContext, events);
    startup.endStage();
    if (loadingScreen->hasPicture())
        loadingScreen->draw(100);
    loadingScreen.reset();
    files.reset();
    if (options.verbose || mode == RunMode::Benchmark)
        std::fputs(startup.report().c_str(), stderr);

    const std::int32_t durationMs = timeline.lengthMs();

    FrameClock frameClock(options.fps);
    std::unique_ptr<CaptureSession> capture;
    std::optional<InterruptRequest> interrupt;
    bool interrupted = false;
    FrameTimeStats frameTimes;
    double lastFrameEnd = 0;
    std::vector<std::uint8_t> pixels;
    auto withinTimeline = [&](std::int32_t t) { return durationMs <= 0 || t < durationMs; };
    // Frame by frame, the pictures end with the timeline, also when an effect stays
    // in a hidden slot and the demo itself would never end.
    auto nextFrame = [&] {
        frameClock.advance();
        if (!withinTimeline(frameClock.timeMs()))
            PostQuitMessage(0);
    };
    FrameHooks hooks {
        .beginFrame = [&targets] { targets.beginFrame(); },
        .setStageFiltering
        = [&device](DWORD stage, bool on) { device.profile.setStageFiltering(device.device, stage, on); },
        .setMusicPaused = [&music](bool pause) { music.setPaused(pause); },
        .releaseTargets =
            [&] {
                targets.releaseAll();
                textures.bindTargets(targets);
            },
        .releaseShadowMaps = [&shadowMaps] { shadowMaps.release(); },
        .releaseStateBlocks = [] { StateBlockRegistry::instance().releaseAll(); },
        .restoreTargets =
            [&] {
                targets.restore();
                textures.bindTargets(targets);
            },
        .restoreShadowMaps = [&shadowMaps] { shadowMaps.restore(); },
        .framePresented = nullptr,
        .frameSkipped = nullptr,
    };

    switch (mode) {
    case RunMode::Play:
        break;
    case RunMode::Capture: {
        CaptureSettings settings;
        settings.path = options.capture;
        settings.fps = options.fps;
        settings.width = int(display.presentParameters().BackBufferWidth);
        settings.height = int(display.presentParameters().BackBufferHeight);
        settings.musicBytes = music.musicBytes();
        capture = std::make_unique<CaptureSession>(settings, durationMs);
        // Ctrl+C ends the capture after the frame in hand, keeping what was written.
        interrupt.emplace();
        theDemoClock().setCounter(frameClock.counter());
        hooks.framePresented = [&](std::int32_t t) {
            if (interrupt->requested()) {
                interrupted = true;
                PostQuitMessage(0);
                return;
            }
            // The empty frames the loop draws after the timeline's end, before it quits,
            // would make the video longer than the demo.
            if (withinTimeline(t))
                capture->addFrame(readFrame(display.device(), pixels));
            nextFrame();
        };
        // A lost device shows no new picture: the video holds the last one (black
        // before the first), so it stays as long as the music.
        hooks.frameSkipped = [&](std::int32_t t) {
            if (interrupt->requested()) {
                interrupted = true;
                PostQuitMessage(0);
                return;
            }
            const int width = int(display.presentParameters().BackBufferWidth);
            const int height = int(display.presentParameters().BackBufferHeight);
            if (pixels.empty()) {
                pixels.assign(std::size_t(width) * std::size_t(height) * 4, 0);
                for (std::size_t alpha = 3; alpha < pixels.size(); alpha += 4)
                    pixels[alpha] = 255;
            }
            if (withinTimeline(t))
                capture->addFrame(RgbaImage::topDown(pixels.data(), width, height));
            nextFrame();
        };
        break;
    }
    case RunMode::Screenshot:
        theDemoClock().setCounter(frameClock.counter());
        hooks.framePresented = [&](std::int32_t) {
            PngFrameWriter::writePng(options.screenshot, readFrame(display.device(), pixels));
            PostQuitMessage(0);
        };
        // The time stands still, so the picture is owed until the device is back.
        hooks.frameSkipped = [&](std::int32_t) { display.forceRedraw = true; };
        break;
    case RunMode::Benchmark:
        theDemoClock().setCounter(frameClock.counter());
        lastFrameEnd = benchmarkClockMs();
        hooks.framePresented = [&](std::int32_t t) {
            const double now = benchmarkClockMs();
            frameTimes.add(now - lastFrameEnd, t);
            lastFrameEnd = now;
            nextFrame();
        };
        hooks.frameSkipped = [&](std::int32_t) { nextFrame(); };
        break;
    }

    PlatformMessagePump messages;
    theDemoClock().start();
    // Demo time 0 is the start; a screenshot then jumps straight to its time.
    if (mode == RunMode::Screenshot)
        frameClock.fixAt(options.screenshotAt);
    if (playsMusic)
        music.play();
    const std::uint64_t compilesBeforePlay = gl::programCompileCount(display.device());
    MainLoop loop(theDemoClock(), messages, timeline, display.device(), display.presentParameters(),
        display.forceRedraw, std::move(hooks));
    loop.run();

    if (capture && (interrupted || interrupt->requested())) {
        capture->stop();
        return 130; // as a shell reports a program ended by Ctrl+C
    }
    if (capture)
        capture->finish();
    if (mode == RunMode::Benchmark)
        std::printf("%s\nSlowest frame at %.2f s of the demo; %llu shaders compiled while playing\n",
            frameTimes.report().c_str(), frameTimes.slowestAt() / 1000.0,
            static_cast<unsigned long long>(gl::programCompileCount(display.device()) - compilesBeforePlay));
    if (mode == RunMode::Screenshot)
        std::fprintf(
            stderr, "Screenshot at %d ms written to %s\n", options.screenshotAt, options.screenshot.c_str());
    return 0;
}

}

int runPlayer(const CommandLine& options, EmbeddedModule& settingsWindow)
{
    if (options.headless) {
        setMessageBoxesShown(false);
        gl::setHeadless(true);
        // No sound card is needed to run without a display, unless one is asked for.
        audio::useSilentAudioDriver();
    }
    if (!options.dataFile.empty())
        setArchiveDataFile(options.dataFile);
    if (options.simulateDeviceLoss)
        gl::setSimulatedDeviceLoss(options.simulateDeviceLoss);
    try {
        return play(options, settingsWindow);
    } catch (const char* text) {
        MessageBoxA(nullptr, text, "Error!", MB_SYSTEMMODAL | MB_ICONERROR);
    } catch (const std::string& text) {
        MessageBoxA(nullptr, text.c_str(), "Error!", MB_SYSTEMMODAL | MB_ICONERROR);
    }
    return 1;
}
