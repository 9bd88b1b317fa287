// The timeline loop.
#include "app/MainLoop.h"

#include "platform/Clock.h"

#include <algorithm>

// Turns clock time into frames: an iteration empties the message queue, settles on a time, runs
// the events due by then, and draws if the time is new or a redraw was requested. Jumps and
// reloads reset lastDrawTime_ and set forceRedraw_ to get their frame drawn. While the device is
// lost, frames are skipped until it can be reset.
bool PlatformMessagePump::peek(MSG& message) { return PeekMessageA(&message); }

void PlatformMessagePump::dispatch(const MSG& message)
{
    TranslateMessage(&message);
    DispatchMessageA(&message);
}

void PlatformMessagePump::postQuit() { PostQuitMessage(0); }

void PlatformMessagePump::waitMessage() { WaitMessage(); }

void PlatformMessagePump::sleep(DWORD milliseconds) { Sleep(milliseconds); }

MainLoop::MainLoop(DemoClock& clock, MessagePump& messages, Timeline& timeline, IDirect3DDevice8* device,
    D3DPRESENT_PARAMETERS presentParameters, bool& forceRedraw, FrameHooks hooks)
    : clock_(clock)
    , messages_(messages)
    , timeline_(timeline)
    , device_(device)
    , presentParameters_(presentParameters)
    , forceRedraw_(forceRedraw)
    , hooks_(std::move(hooks))
{
}

void MainLoop::run()
{
    while (iterate()) { }
}

bool MainLoop::iterate()
{
    MSG message;
    while (messages_.peek(message)) {
        if (message.message == WM_QUIT)
            return false;
        if (message.message == WM_KEYDOWN && message.wParam == VK_PAUSE)
            togglePause();
        else if (message.message == WM_KEYDOWN && hooks_.keyDown && hooks_.keyDown(message.wParam))
            continue;
        messages_.dispatch(message);
    }
    if (hooks_.beforeFrame)
        hooks_.beforeFrame();

    // This only posts the quit message, so the iteration still runs to its end and a later peek
    // takes WM_QUIT.
    if (quitAtEnd_ && timeline_.finished())
        messages_.postQuit();

    std::int32_t t = clock_.now();
    // Demo time never goes back, even when the music pulls the clock back.
    if (t < lastDrawTime_)
        t = lastDrawTime_;
    t = held(t);

    timeline_.runDueEvents(t);

    // Without a new time there is nothing new to draw; a paused loop blocks until a message comes
    // instead of polling.
    if (!forceRedraw_ && t == lastDrawTime_) {
        if (clock_.paused())
            messages_.waitMessage();
        else
            messages_.sleep(1);
        return true;
    }
    lastDrawTime_ = t;

    const HRESULT cooperative = device_->TestCooperativeLevel();
    if (cooperative == D3DERR_DEVICELOST) {
        skipFrame(t);
        messages_.waitMessage();
        return true;
    }
    if (cooperative == D3DERR_DEVICENOTRESET) {
        resetDevice();
        skipFrame(t);
        return true;
    }
    drawFrame(t);
    return true;
}

void MainLoop::skipFrame(std::int32_t t)
{
    if (hooks_.frameSkipped)
        hooks_.frameSkipped(t);
}

std::int32_t MainLoop::held(std::int32_t t)
{
    if (!holdEnd_ || heldAtEnd_)
        return t;
    // An effect is not drawn at its end time: the last frame that shows one is just before.
    const std::int32_t last = holdEnd_() - 1;
    // An end of 10000 holds at 9999, while an end of 0 gives -1 and holds nothing.
    if (last < 0 || t < last)
        return t;
    clock_.seek(last);
    if (!clock_.paused())
        togglePause();
    // Set after togglePause, which clears it.
    heldAtEnd_ = true;
    // The last drawn frame may already lie past the hold point, and time must not step back from
    // it.
    return std::max(last, lastDrawTime_);
}

void MainLoop::togglePause()
{
    heldAtEnd_ = false;
    // The clock flips afterwards, so the negated state is the one the music and clock are both
    // entering.
    if (hooks_.setMusicPaused)
        hooks_.setMusicPaused(!clock_.paused());
    clock_.togglePause();
}

void MainLoop::jumpTo(std::int32_t t)
{
    timeline_.seek(t, *this);
    clock_.seek(t);
    if (hooks_.seekMusic)
        hooks_.seekMusic(t);
    // With -1, iterate does not raise an earlier t back to the time of the last frame.
    lastDrawTime_ = -1;
    forceRedraw_ = true;
    if (heldAtEnd_)
        togglePause();
}

void MainLoop::timelineReplaced()
{
    timeline_.seek(clock_.now(), *this);
    lastDrawTime_ = -1;
    forceRedraw_ = true;
}

void MainLoop::beginFrame()
{
    if (hooks_.beginFrame)
        hooks_.beginFrame();
    device_->BeginScene();
    device_->SetRenderState(D3DRS_DITHERENABLE, TRUE);
    if (hooks_.setStageFiltering) {
        for (DWORD stage = 0; stage < 3; ++stage)
            hooks_.setStageFiltering(stage, true);
    }
}

void MainLoop::endFrame() { device_->EndScene(); }

void MainLoop::drawFrame(std::int32_t t)
{
    beginFrame();
    timeline_.drawSlots(t);
    if (hooks_.drawOverlay)
        hooks_.drawOverlay(t);
    endFrame();
    device_->Present(nullptr, nullptr, nullptr, nullptr);
    // Cleared only once a frame is drawn, so a request survives frames skipped for a lost device.
    forceRedraw_ = false;
    if (hooks_.framePresented)
        hooks_.framePresented(t);
}

void MainLoop::resetDevice()
{
    // Direct3D 8 refuses a Reset while default-pool resources remain, so they are released first.
    timeline_.releaseEffectResources();
    if (hooks_.releaseTargets)
        hooks_.releaseTargets();
    if (hooks_.releaseShadowMaps)
        hooks_.releaseShadowMaps();
    if (hooks_.releaseStateBlocks)
        hooks_.releaseStateBlocks();
    // Reset may write into the structure, so it gets a copy and the chosen settings stay intact
    // for later resets.
    D3DPRESENT_PARAMETERS parameters = presentParameters_;
    if (FAILED(device_->Reset(&parameters)))
        return;
    if (hooks_.restoreTargets)
        hooks_.restoreTargets();
    if (hooks_.restoreShadowMaps)
        hooks_.restoreShadowMaps();
}
