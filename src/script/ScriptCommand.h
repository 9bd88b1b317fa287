// The command types of script records, and their arguments: tags and decoding.
#pragma once

#include "script/ScriptArgument.h"

#include <cstddef>
#include <cstdint>
#include <span>

// Decodes the arguments of a record body (the bytes after the type and the time), with
// the rule that a value cut short by the end of the record becomes an empty argument and
// the byte after its tag is read as the next tag.
ScriptArgumentList parseArguments(std::span<const std::uint8_t> bytes);

// Command types of the file format; a record of any other type builds no event.
enum ScriptCommandType : int {
    commandStartEffect = 2,
    commandShowSlot = 3,
    commandTargetClear = 4,
    commandRetargetEffect = 7,
    commandEffectParameter = 8,
};

// Argument tags of the file format.
inline constexpr std::uint8_t scriptTagReal = 254;
inline constexpr std::uint8_t scriptTagInteger = 255;
