// The layer slots and their walk per frame.
#include "effects/ActiveEffectList.h"

// Hands out the one slot list, built on the first call, and draws a frame by giving walkSlots a
// callback that calls each due effect's draw.
ActiveEffectList& theActiveEffectList()
{
    static ActiveEffectList list;
    return list;
}

bool ActiveEffectList::anyActive() const
{
    for (const EffectSlot& slot : slots_)
        if (slot.active)
            return true;
    return false;
}

void ActiveEffectList::drawSlots(const RenderContext& context, std::int32_t now)
{
    walkSlots(now, [&](Effect& effect, std::int32_t localTime) { effect.draw(context, localTime); });
}
