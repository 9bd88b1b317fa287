// The event cursor and the effect slots.
#include "app/ScriptTimeline.h"

#include "effects/EffectRegistry.h"

#include <algorithm>

bool ScriptTimeline::finished() const
{
    return cursor_ >= events_.size() && !slots_.anyActive();
}

void ScriptTimeline::runDueEvents(std::int32_t t)
{
    // In list order and never skipping ahead: an event waits for those listed before it.
    while (cursor_ < events_.size() && events_[cursor_].time <= t) {
        events_[cursor_].execute();
        ++cursor_;
    }
}

void ScriptTimeline::drawSlots(std::int32_t t)
{
    slots_.drawSlots(context_, t);
}

void ScriptTimeline::releaseEffectResources()
{
    EffectRegistry::instance().releaseAll();
}

std::int32_t ScriptTimeline::lengthMs() const
{
    std::int32_t length = 0;
    for (std::size_t i = 0; i < events_.size(); ++i)
        length = std::max(length, events_[i].time);
    for (const Effect* effect : EffectRegistry::instance().liveEffects())
        length = std::max(length, effect->endTime);
    return length;
}
