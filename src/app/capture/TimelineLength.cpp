// Length of a loaded timeline.
#include "app/capture/TimelineLength.h"

#include "effects/ScriptCommands.h"

#include <algorithm>

// The latest of each event's time and the endTime of effects started in a slot: a start at 5000
// ending at 9000 gives 9000; no events give 0.
std::int32_t timelineLength(const ScriptEventList& events)
{
    std::int32_t length = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const ScriptEvent& event = events[i];
        length = std::max(length, event.time);
        if (const auto* start = dynamic_cast<const StartEffectEvent*>(&event); start && start->hasSlot() && start->effect())
            length = std::max(length, start->effect()->endTime);
    }
    return length;
}
