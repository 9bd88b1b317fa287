// The main loop's view of the script: the event cursor over the event list and
// the effect slots.
#pragma once

#include "app/MainLoop.h"
#include "effects/ActiveEffectList.h"
#include "render/RenderContext.h"
#include "script/ScriptEvent.h"

class ScriptTimeline final : public Timeline {
public:
    // The effects draw with `context`, which must outlive the timeline.
    ScriptTimeline(ScriptEventList& events, ActiveEffectList& slots, const RenderContext& context)
        : events_(events)
        , slots_(slots)
        , context_(context)
    {
    }

    bool finished() const override;
    void runDueEvents(std::int32_t t) override;
    void drawSlots(std::int32_t t) override;
    void releaseEffectResources() override;

    // The demo time at which the timeline has nothing left to show: the last event
    // and the latest effect end (for a capture's progress).
    std::int32_t lengthMs() const;

private:
    ScriptEventList& events_;
    ActiveEffectList& slots_;
    const RenderContext& context_;
    std::size_t cursor_ = 0;
};
