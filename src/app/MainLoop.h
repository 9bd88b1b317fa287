// The timeline loop: pump messages, read the clock, run due script events, draw
// one frame when the time moved, and recover a lost device. Its clock, message
// source, device and the subsystems it drives are injected, so tests can run it
// deterministically.
#pragma once

#include "app/DemoClock.h"
#include "gfx/d3d8.h"
#include "platform/Window.h"

#include <cstdint>
#include <functional>

// Where the loop's messages come from and how it waits (the platform's queue in
// the program, a script of messages in tests).
class MessagePump {
public:
    virtual ~MessagePump() = default;
    virtual bool peek(MSG& message) = 0;
    // TranslateMessage and DispatchMessageA.
    virtual void dispatch(const MSG& message) = 0;
    virtual void postQuit() = 0;
    virtual void waitMessage() = 0;
    virtual void sleep(DWORD milliseconds) = 0;
};

class PlatformMessagePump final : public MessagePump {
public:
    bool peek(MSG& message) override;
    void dispatch(const MSG& message) override;
    void postQuit() override;
    void waitMessage() override;
    void sleep(DWORD milliseconds) override;
};

// How a timeline draws frames that are not shown (a jump in time rebuilds what render
// targets keep from earlier frames): each frame is opened and closed as the loop opens
// and closes its own, and never presented.
class FrameScope {
public:
    virtual ~FrameScope() = default;
    virtual void beginFrame() = 0;
    virtual void endFrame() = 0;
};

// The script events and the effect slots, as the loop sees them.
class Timeline {
public:
    virtual ~Timeline() = default;
    // The event cursor is at the end and no slot is active.
    virtual bool finished() const = 0;
    // Runs every event at the cursor whose time is <= t, in list order.
    virtual void runDueEvents(std::int32_t t) = 0;
    // Draws the slots from the last to the first, expiring effects whose end time has come.
    virtual void drawSlots(std::int32_t t) = 0;
    // Every live effect drops its device resources (before a device reset).
    virtual void releaseEffectResources() = 0;
    // Brings the events, the slots and the effects to where a run from the start would
    // have them when the frame of time t is about to be drawn; unseen frames go
    // through `frames`.
    virtual void seek(std::int32_t t, FrameScope& frames) = 0;
};

// The subsystems a frame and a device reset touch besides the device; each hook may be empty.
struct FrameHooks {
    std::function<void()> beginFrame;           // render targets, before BeginScene
    std::function<void(DWORD, bool)> setStageFiltering;
    std::function<void(bool)> setMusicPaused;
    std::function<void()> releaseTargets;
    std::function<void()> releaseShadowMaps;
    std::function<void()> releaseStateBlocks;
    std::function<void()> restoreTargets;
    std::function<void()> restoreShadowMaps;
    // Called after each frame is presented, with the time it showed (capture, benchmark).
    std::function<void(std::int32_t)> framePresented;
    // Called when the loop took time t but drew nothing, because the device was lost or
    // needed a reset. A clock that only counts frames moves on here (capture, benchmark).
    std::function<void(std::int32_t)> frameSkipped;
    // Once per iteration, after the messages and before the clock is read (where a live
    // project picks up saved changes).
    std::function<void()> beforeFrame;
    // A key the loop does not handle itself; true when it was taken.
    std::function<bool(WPARAM)> keyDown;
    // Draws over the frame of time t, after the slots (the status line).
    std::function<void(std::int32_t)> drawOverlay;
    // The music moves to a time (a jump).
    std::function<void(std::int32_t)> seekMusic;
};

class MainLoop final : private FrameScope {
public:
    MainLoop(DemoClock& clock, MessagePump& messages, Timeline& timeline, IDirect3DDevice8* device,
        D3DPRESENT_PARAMETERS presentParameters, bool& forceRedraw, FrameHooks hooks);

    // Runs until WM_QUIT.
    void run();
    // One iteration; false once WM_QUIT was taken.
    bool iterate();

    std::int32_t lastDrawTime() const { return lastDrawTime_; }

    // Moves demo time to t: the timeline is brought to t, then the clock and the music
    // go on from there, and the frame of t is drawn next even when it lies before the
    // frame shown last.
    void jumpTo(std::int32_t t);
    // The timeline now shows another demo (a reload): it is brought to the time of the
    // clock, which goes on as the music does, and its frame is drawn next.
    void timelineReplaced();
    void togglePause();
    // Draws the frame again at the next iteration, though the time stands still.
    void redraw() { forceRedraw_ = true; }
    // Whether the loop ends when the timeline has nothing left to show (default); a
    // live project stays open at its end.
    void setQuitAtEnd(bool quit) { quitAtEnd_ = quit; }
    // With an end (a live project's length), the clock and the music stop just before
    // it and its last frame stays, until a jump plays again.
    void holdAtEnd(std::function<std::int32_t()> endMs) { holdEnd_ = std::move(endMs); }
    bool heldAtEnd() const { return heldAtEnd_; }

private:
    void beginFrame() override;
    void endFrame() override;
    void drawFrame(std::int32_t t);
    void skipFrame(std::int32_t t);
    void resetDevice();
    std::int32_t held(std::int32_t t);

    DemoClock& clock_;
    MessagePump& messages_;
    Timeline& timeline_;
    IDirect3DDevice8* device_;
    D3DPRESENT_PARAMETERS presentParameters_;
    bool& forceRedraw_;
    FrameHooks hooks_;
    std::int32_t lastDrawTime_ = -1;
    bool quitAtEnd_ = true;
    std::function<std::int32_t()> holdEnd_;
    bool heldAtEnd_ = false;
};
