// How much processor time the timeline loop takes when nothing changes: paused (it
// waits for messages) and running with nothing to draw but the empty frame (it
// sleeps between milliseconds). Prints CPU time as a share of one core.
#include "app/MainLoop.h"
#include "gfx/ComPtr.h"
#include "gfx/recording/RecordingDirect3D.h"
#include "platform/Clock.h"

#include <cstdio>
#include <ctime>

namespace {

// Runs a MainLoop on a recording device for a set wall time and compares the processor time used,
// first with the clock paused, then running. The timeline here never finishes and draws nothing;
// it only counts drawSlots calls, which measure reports as frames. Each measurement builds its own
// device, clock, timeline and loop, so the second inherits none of these from the first.
class EndlessTimeline final : public Timeline {
public:
    bool finished() const override { return false; }
    void runDueEvents(std::int32_t) override { }
    void drawSlots(std::int32_t) override { ++frames; }
    void releaseEffectResources() override { }
    void seek(std::int32_t, FrameScope&) override { }
    long frames = 0;
};

double cpuSeconds()
{
    timespec ts {};
    // This clock counts processor time of all the process's threads, so time spent asleep or
    // waiting adds nothing.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void measure(const char* name, bool paused, double seconds)
{
    auto direct3d = recording::createRecordingDirect3D();
    D3DPRESENT_PARAMETERS parameters {};
    parameters.BackBufferWidth = 640;
    parameters.BackBufferHeight = 480;
    parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    parameters.EnableAutoDepthStencil = TRUE;
    parameters.AutoDepthStencilFormat = D3DFMT_D24X8;
    IDirect3DDevice8* created = nullptr;
    direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, &created);
    ComPtr<IDirect3DDevice8> device;
    device.attach(created);

    DemoClock clock;
    clock.start();
    // The pause is toggled after start and before the loop exists, so every measured iteration
    // sees the same clock state.
    if (paused)
        clock.togglePause();
    EndlessTimeline timeline;
    PlatformMessagePump pump;
    bool redraw = false;
    MainLoop loop(clock, pump, timeline, device.get(), parameters, redraw, FrameHooks {});

    const double wallStart = double(QueryPerformanceCounter()) / double(QueryPerformanceFrequency());
    const double cpuStart = cpuSeconds();
    long iterations = 0;
    double wall = 0;
    // The body runs at least once, so iterations is never zero; the last iterate may carry wall
    // past the requested seconds.
    do {
        loop.iterate();
        ++iterations;
        wall = double(QueryPerformanceCounter()) / double(QueryPerformanceFrequency()) - wallStart;
    } while (wall < seconds);
    const double cpu = cpuSeconds() - cpuStart;
    // For example, 0.03 s of processor time over 3 s of wall time prints as 1.00 %.
    std::printf("%-28s wall %.2f s, cpu %.3f s = %5.2f %% of one core, %ld iterations, %ld frames (%.0f per second)\n", name,
        wall, cpu, 100.0 * cpu / wall, iterations, timeline.frames, double(timeline.frames) / wall);
}

}

int main(int argc, char** argv)
{
    // Text that is not a number becomes 0 and gives a single iteration per measurement.
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    measure("paused", true, seconds);
    measure("running, nothing to draw", false, seconds);
    return 0;
}
