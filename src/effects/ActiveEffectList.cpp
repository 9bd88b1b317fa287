// The layer slots and their walk per frame.
#include "effects/ActiveEffectList.h"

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
    for (std::size_t index = slots_.size(); index-- > 0;) {
        EffectSlot& slot = slots_[index];
        if (!slot.active || !slot.visible)
            continue;
        if (slot.effect && now < slot.effect->endTime) {
            slot.effect->draw(context, wrappingSub(now, slot.effect->startTime));
        } else {
            if (slot.effect)
                slot.effect->releaseResources();
            slot.effect = nullptr;
            slot.active = false;
        }
    }
}
