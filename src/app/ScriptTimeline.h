// The main loop's view of the script: the event cursor over the event list and
// the effect slots, and jumps to any time of it.
#pragma once

#include "app/MainLoop.h"
#include "effects/ActiveEffectList.h"
#include "render/RenderContext.h"
#include "script/ScriptEvent.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// What a jump in time rebuilds the frames it passes over with.
struct TimelineCatchUp {
    // The frame rate of the run from the start that a jump stands for.
    int fps = 60;
    // The random generator's state at the start of that run.
    std::uint32_t randomSeed = 0;
};

class ScriptTimeline final : public Timeline {
public:
    // The effects draw with `context`, which must outlive the timeline. Made before
    // any of the events runs.
    ScriptTimeline(ScriptEventList& events, ActiveEffectList& slots, const RenderContext& context,
        TimelineCatchUp catchUp = {});

    bool finished() const override;
    void runDueEvents(std::int32_t t) override;
    void drawSlots(std::int32_t t) override;
    void releaseEffectResources() override;
    // Starts again from nothing and runs the frames before t at the catch-up's rate
    // without drawing them: every event due, every slot's expiry, each effect advanced
    // (a scene's particles step). The last frame that drew into each off-screen target
    // is drawn again, unseen, so the target holds what it held in the run from the start.
    void seek(std::int32_t t, FrameScope& frames) override;

    // The demo time at which the timeline has nothing left to show: the last event
    // and the latest effect end (for a capture's progress).
    std::int32_t lengthMs() const;
    // The name the start command gave the effect; empty for an effect of no start
    // event of this timeline.
    const std::string& effectName(const Effect* effect) const;
    const ActiveEffectList& slots() const { return slots_; }
    // Empties the slots, so that none holds an effect of this timeline (before it goes).
    void leaveSlots() { slots_.reset(); }

private:
    struct Started {
        Effect* effect;
        std::int32_t target; // as the start command gave it, before any retarget
        std::string name;
    };

    void rewind();
    bool offscreen(const Effect& effect) const;
    // The times of the frames before t that drew into an off-screen target last.
    std::set<std::int32_t> lastOffscreenFrames(std::int32_t t);
    void advanceFrame(std::int32_t time);
    void drawOffscreenFrame(std::int32_t time, FrameScope& frames);

    ScriptEventList& events_;
    ActiveEffectList& slots_;
    const RenderContext& context_;
    TimelineCatchUp catchUp_;
    std::vector<Started> started_;
    std::map<const Effect*, std::size_t> startedIndex_;
    std::size_t cursor_ = 0;
};
