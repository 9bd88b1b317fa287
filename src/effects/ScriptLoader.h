// Loading demo_script.bin into the event list.
#pragma once

#include "effects/EffectLoadContext.h"
#include "script/ScriptEvent.h"

#include <cstdint>
#include <span>

// Parses every record of a script file in order and appends the events built to the
// list. A length field cut short or reaching past the end of the bytes throws
// "Damaged data"; records the player does not use are skipped. `record`, when given,
// holds the index of the record being read, so that a caller can tell which one failed.
void parseScript(std::span<const std::uint8_t> bytes, ScriptEventList& events, const EffectLoadContext& context = {},
    std::size_t* record = nullptr);

// Takes "demo_script.bin" out of the context's file table and parses it into the
// list, creating every effect the script starts; a missing file leaves the list empty.
void loadScript(ScriptEventList& events, const EffectLoadContext& context);
