// The five timeline commands and the record parser that builds them by command type.
#include "effects/ScriptCommands.h"

#include "effects/ActiveEffectList.h"
#include "effects/EffectRegistry.h"
#include "gpu/TargetClear.h"
#include "script/TextSource.h"

namespace {
// Commands read the arguments they need without counting them; one the record does
// not hold reads as the empty argument.
const ScriptArgument& argumentAt(const ScriptArgumentList& arguments, std::size_t index)
{
    // Static, because a reference to it is returned and has to outlive the call.
    static const ScriptArgument empty;
    return index < arguments.size() ? arguments[index] : empty;
}

std::uint32_t unsignedAt(const ScriptArgumentList& arguments, std::size_t index)
{
    // Negative values wrap to large ones, -1 to 4294967295, and then fail the upper-bound tests on
    // slots.
    return static_cast<std::uint32_t>(argumentAt(arguments, index).integer());
}

// Null for an index past the list; callers test for it, so commands naming such a slot do nothing.
EffectSlot* slotAt(std::uint32_t index)
{
    ActiveEffectList& slots = theActiveEffectList();
    return index < slots.size() ? &slots[index] : nullptr;
}
}

// Arguments 0 to 4 are the name, lead-in, duration, target and slot; the rest belong to the effect
// itself.
StartEffectEvent::StartEffectEvent(
    std::int32_t time, const ScriptArgumentList& arguments, const EffectLoadContext& context)
    : ScriptEvent(time)
    , name_(argumentAt(arguments, 0).text())
{
    std::int32_t leadIn = argumentAt(arguments, 1).integer();
    std::int32_t duration = argumentAt(arguments, 2).integer();
    std::int32_t targetIndex = argumentAt(arguments, 3).integer();
    slot_ = unsignedAt(arguments, 4);
    // With a slot out of range no effect is created, so even an unknown name raises no exception
    // here.
    if (slot_ >= ActiveEffectList::slotCount)
        return;
    hasSlot_ = true;
    ScriptArgumentList own;
    if (arguments.size() > 5)
        own.assign(arguments.begin() + 5, arguments.end());
    // At time 5000, lead-in 1000 and duration 3000 the effect gets 4000 and 8000. The arithmetic
    // wraps, since signed overflow on odd script values would be undefined.
    effect_ = EffectRegistry::instance().createEffect(
        name_, wrappingSub(time, leadIn), wrappingAdd(time, duration), targetIndex, own, context);
    // The name is quoted with its odd bytes escaped: a zero byte would end the message.
    if (!effect_)
        throw "Unsupported effect " + quoteText(name_);
}

StartEffectEvent::~StartEffectEvent()
{
    // Runs before the effect_ member is destroyed, so the registry is told while the pointer is
    // still valid.
    if (effect_)
        EffectRegistry::instance().forget(effect_.get());
}

void StartEffectEvent::execute()
{
    if (!hasSlot_)
        return;
    if (EffectSlot* slot = slotAt(slot_)) {
        // The slot borrows the effect and this event keeps ownership, so the event has to live as
        // long as the slot may use it. Visibility is left as it was.
        slot->effect = effect_.get();
        slot->active = true;
    }
}

ShowSlotEvent::ShowSlotEvent(std::int32_t time, const ScriptArgumentList& arguments)
    : ScriptEvent(time)
    , slot_(unsignedAt(arguments, 0))
    , visible_(argumentAt(arguments, 1).integer() != 0)
{
}

// Changes only the visible flag, so it also works on a slot that holds no effect yet.
void ShowSlotEvent::execute()
{
    if (EffectSlot* slot = slotAt(slot_))
        slot->visible = visible_;
}

TargetClearEvent::TargetClearEvent(std::int32_t time, const ScriptArgumentList& arguments)
    : ScriptEvent(time)
    , target_(unsignedAt(arguments, 0))
    , clear_(argumentAt(arguments, 1).integer() != 0)
{
}

void TargetClearEvent::execute()
{
    setTargetClearEachFrame(target_, clear_);
}

RetargetEffectEvent::RetargetEffectEvent(std::int32_t time, const ScriptArgumentList& arguments)
    : ScriptEvent(time)
    , slot_(unsignedAt(arguments, 0))
    , target_(argumentAt(arguments, 1).integer())
{
}

// Writes to the effect object, not the slot, so the new target stays with that effect. A slot
// still without an effect is left alone.
void RetargetEffectEvent::execute()
{
    EffectSlot* slot = slotAt(slot_);
    if (slot && slot->effect)
        slot->effect->target = target_;
}

EffectParameterEvent::EffectParameterEvent(std::int32_t time, const ScriptArgumentList& arguments)
    : ScriptEvent(time)
    , slot_(unsignedAt(arguments, 0))
    , first_(argumentAt(arguments, 1).integer())
    , second_(argumentAt(arguments, 2).integer())
{
}

// The two values go to whichever effect is in the slot when the command runs, not when the script
// loads.
void EffectParameterEvent::execute()
{
    EffectSlot* slot = slotAt(slot_);
    if (slot && slot->effect)
        slot->effect->setParameters(first_, second_);
}

namespace {
// Reads bytes 1 to 4, lowest first, after the type byte: E8 03 00 00 is 1000. The caller must have
// checked that the body has 5 bytes.
std::int32_t recordTime(std::span<const std::uint8_t> body)
{
    return static_cast<std::int32_t>(std::uint32_t(body[1]) | std::uint32_t(body[2]) << 8
        | std::uint32_t(body[3]) << 16 | std::uint32_t(body[4]) << 24);
}
}

std::unique_ptr<ScriptEvent> parseRecord(std::span<const std::uint8_t> body, const EffectLoadContext& context)
{
    // One type byte and four time bytes are the least a record can hold; its argument list may be
    // empty.
    if (body.size() < 5)
        return nullptr;
    std::int32_t time = recordTime(body);
    // Records of other types are skipped with their arguments unread.
    auto arguments = [body] { return parseArguments(body.subspan(5)); };
    // The type byte is read as signed, so FF is -1 and falls to the default case.
    switch (static_cast<std::int8_t>(body[0])) {
    case commandStartEffect:
        return std::make_unique<StartEffectEvent>(time, arguments(), context);
    case commandShowSlot:
        return std::make_unique<ShowSlotEvent>(time, arguments());
    case commandTargetClear:
        return std::make_unique<TargetClearEvent>(time, arguments());
    case commandRetargetEffect:
        return std::make_unique<RetargetEffectEvent>(time, arguments());
    case commandEffectParameter:
        return std::make_unique<EffectParameterEvent>(time, arguments());
    default:
        return nullptr;
    }
}
