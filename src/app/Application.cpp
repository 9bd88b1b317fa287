// The entry routine.
#include "app/Application.h"

#include "app/DemoClock.h"
#include "app/Display.h"
#include "app/MainLoop.h"
#include "app/RandomState.h"
#include "app/ScopeGuard.h"
#include "platform/Clock.h"
#include "platform/DebugOutput.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"

#include <cstdio>
#include <string>

namespace {

// Without the settings dialog: the remembered settings, or the defaults, snapped
// onto the adapter's valid modes.
SettingsChooser rememberedSettings()
{
    return [](IDirect3D8& direct3d, DisplaySettings& settings) {
        const StoredSettings stored = SettingsStore().load();
        settings.adapter = stored.lastAdapter < direct3d.GetAdapterCount() ? stored.lastAdapter : 0;
        settings.mode = D3DDISPLAYMODE { stored.lastMode.width, stored.lastMode.height, stored.lastMode.refreshRate,
            D3DFORMAT(stored.lastMode.format) };
        collectValidModes(direct3d, settings);
        if (settings.validModes.empty()) {
            MessageBoxA(nullptr, "No valid modes found on this adapter.\r\nPlease try to upgrade your driver.", "Error!", MB_OK);
            return false;
        }
        snapMode(settings);
        return true;
    };
}

class StageTimer {
public:
    explicit StageTimer(bool verbose)
        : verbose_(verbose)
    {
    }
    void begin(const char* line)
    {
        finish();
        OutputDebugStringA(line);
        name_ = line;
        start_ = QueryPerformanceCounter();
    }
    void finish()
    {
        if (verbose_ && !name_.empty()) {
            const double ms = double(QueryPerformanceCounter() - start_) * 1000.0 / double(QueryPerformanceFrequency());
            std::string name = name_.substr(0, name_.find('\r'));
            std::fprintf(stderr, "  %.1f ms for \"%s\"\n", ms, name.c_str());
        }
        name_.clear();
    }

private:
    bool verbose_;
    std::string name_;
    std::int64_t start_ = 0;
};

// The timeline until the script arrives: nothing to run, nothing to draw.
class EmptyTimeline final : public Timeline {
public:
    bool finished() const override { return true; }
    void runDueEvents(std::int32_t) override { }
    void drawSlots(std::int32_t) override { }
    void releaseEffectResources() override { }
};

int play(const CommandLine& options)
{
    RandomState random(GetTickCount());
    setTheRandomState(&random);
    ScopeGuard randomGuard([] { setTheRandomState(nullptr); });

    Display display;
    DisplayOptions displayOptions;
    displayOptions.windowed = options.windowed;
    displayOptions.windowWidth = options.windowWidth;
    displayOptions.windowHeight = options.windowHeight;
    displayOptions.headless = options.headless;
    display.setOptions(displayOptions);
    display.setSettingsChooser(rememberedSettings());
    if (!display.open())
        return display.cancelled || !display.direct3d ? (display.direct3d ? 0 : 1) : 1;

    StageTimer stages(options.verbose);
    stages.begin("Moonquarry: Init stage 1/4 - Decompressing archive\r\n");
    stages.begin("Moonquarry: Init stage 1/4 - Allocating render targets\r\n");
    stages.begin("Moonquarry: Init stage 2/4 - Loading textures\r\n");
    stages.begin("Moonquarry: Init stage 3/4 - Loading scenes\r\n");
    stages.begin("Moonquarry: Init stage 3/4 - Loading script\r\n");
    stages.begin("Moonquarry: Init stage 4/4 - Loading music\r\n");
    stages.finish();

    EmptyTimeline timeline;
    PlatformMessagePump messages;
    theDemoClock().start();

    MainLoop loop(theDemoClock(), messages, timeline, display.device(), display.presentParameters, display.forceRedraw,
        FrameHooks {
            .beginFrame = nullptr,
            .setStageFiltering = [&display](DWORD stage, bool on) { display.setStageFiltering(stage, on); },
            .setMusicPaused = nullptr,
            .releaseTargets = nullptr,
            .releaseShadowMaps = nullptr,
            .releaseStateBlocks = nullptr,
            .restoreTargets = nullptr,
            .restoreShadowMaps = nullptr,
            .framePresented = nullptr,
        });
    loop.run();
    return 0;
}

}

int runPlayer(const CommandLine& options)
{
    if (options.headless)
        setMessageBoxesShown(false);
    try {
        return play(options);
    } catch (const char* text) {
        MessageBoxA(nullptr, text, "Error!", MB_SYSTEMMODAL | MB_ICONERROR);
    } catch (const std::string& text) {
        MessageBoxA(nullptr, text.c_str(), "Error!", MB_SYSTEMMODAL | MB_ICONERROR);
    }
    return 1;
}
