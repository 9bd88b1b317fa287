// The five timeline commands: start an effect in a slot, show or hide a slot, set a
// target's per-frame clear, retarget a slot's effect, pass parameters to it; and the
// parser that turns one record body into one of them.
#pragma once

#include "effects/Effect.h"
#include "effects/EffectLoadContext.h"
#include "script/ScriptCommand.h"
#include "script/ScriptEvent.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

// The event of one record body, or none for a record shorter than 5 bytes or of a
// type that is not a command type (0, 1, 5, 6 and everything outside 0..8).
std::unique_ptr<ScriptEvent> parseRecord(
    std::span<const std::uint8_t> body, const EffectLoadContext& context = {});

// Type 2. Creates its effect when the script loads; puts it into its slot when run.
class StartEffectEvent final : public ScriptEvent {
public:
    // Throws "Unsupported effect \"name\"" (escapes as in the script text) when no
    // effect of that name is registered.
    StartEffectEvent(
        std::int32_t time, const ScriptArgumentList& arguments, const EffectLoadContext& context = {});
    ~StartEffectEvent() override;
    void execute() override;

    const std::string& effectName() const { return name_; }
    Effect* effect() const { return effect_.get(); }
    bool hasSlot() const { return hasSlot_; }
    std::uint32_t slot() const { return slot_; }

private:
    std::string name_;
    bool hasSlot_ = false;
    std::uint32_t slot_ = 0;
    std::unique_ptr<Effect> effect_;
};

// Type 3.
class ShowSlotEvent final : public ScriptEvent {
public:
    ShowSlotEvent(std::int32_t time, const ScriptArgumentList& arguments);
    void execute() override;

private:
    std::uint32_t slot_;
    bool visible_;
};

// Type 4.
class TargetClearEvent final : public ScriptEvent {
public:
    TargetClearEvent(std::int32_t time, const ScriptArgumentList& arguments);
    void execute() override;

private:
    std::uint32_t target_;
    bool clear_;
};

// Type 7.
class RetargetEffectEvent final : public ScriptEvent {
public:
    RetargetEffectEvent(std::int32_t time, const ScriptArgumentList& arguments);
    void execute() override;

private:
    std::uint32_t slot_;
    std::int32_t target_;
};

// Type 8.
class EffectParameterEvent final : public ScriptEvent {
public:
    EffectParameterEvent(std::int32_t time, const ScriptArgumentList& arguments);
    void execute() override;

private:
    std::uint32_t slot_;
    std::int32_t first_;
    std::int32_t second_;
};
