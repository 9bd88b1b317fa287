// The eight layers of the picture: slot 7 is drawn first, slot 0 last (on top).
#pragma once

#include "effects/Effect.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct EffectSlot {
    bool active = false;
    bool visible = true;
    Effect* effect = nullptr; // owned by the start event that created it
};

class ActiveEffectList {
public:
    static constexpr std::size_t slotCount = 8;

    ActiveEffectList()
        : slots_(slotCount)
    {
    }

    std::size_t size() const { return slots_.size(); }
    EffectSlot& operator[](std::size_t index) { return slots_[index]; }
    const EffectSlot& operator[](std::size_t index) const { return slots_[index]; }

    // Some slot holds a started effect (visible or not).
    bool anyActive() const;
    // One frame's walk of the slots at demo time `now`: draws every active, visible
    // slot whose effect has not ended, and expires the others (releasing the effect's
    // resources and freeing the slot, without deleting the effect). Hidden slots are
    // neither drawn nor expired.
    void drawSlots(const RenderContext& context, std::int32_t now);
    // The same walk, handing each effect due at `now` to visit(effect, localTime)
    // instead of drawing it; effects that have ended are expired as drawSlots does.
    template <typename Visit> void walkSlots(std::int32_t now, Visit&& visit);
    // Frees the slots when the main loop ends; the effects in them are not released.
    void freeStorage() { std::vector<EffectSlot>().swap(slots_); }
    // Back to eight empty slots (for a second run in one process, such as tests).
    void reset() { slots_.assign(slotCount, EffectSlot {}); }

private:
    std::vector<EffectSlot> slots_;
};

template <typename Visit> void ActiveEffectList::walkSlots(std::int32_t now, Visit&& visit)
{
    for (std::size_t index = slots_.size(); index-- > 0;) {
        EffectSlot& slot = slots_[index];
        if (!slot.active || !slot.visible)
            continue;
        if (slot.effect && now < slot.effect->endTime) {
            visit(*slot.effect, wrappingSub(now, slot.effect->startTime));
        } else {
            if (slot.effect)
                slot.effect->releaseResources();
            slot.effect = nullptr;
            slot.active = false;
        }
    }
}

// The program's slots (a static object built before the entry routine).
ActiveEffectList& theActiveEffectList();
