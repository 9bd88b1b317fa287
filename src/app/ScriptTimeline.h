// The main loop's view of the script: the event cursor over the event list and
// the effect slots.
#pragma once

#include "app/MainLoop.h"
#include "effects/ActiveEffectList.h"
#include "script/ScriptEvent.h"

class ScriptTimeline final : public Timeline {
public:
    ScriptTimeline(ScriptEventList& events, ActiveEffectList& slots)
        : events_(events)
        , slots_(slots)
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
    std::size_t cursor_ = 0;
};
