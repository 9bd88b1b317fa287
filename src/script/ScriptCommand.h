// Command types of the script: one factory per type, registered before the entry
// routine runs, and the parser that turns one record body into an event.
#pragma once

#include "effects/EffectLoadContext.h"
#include "script/ScriptArgument.h"
#include "script/ScriptEvent.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>

class ScriptCommandFactory {
public:
    virtual ~ScriptCommandFactory() = default;
    // A new event for a record of this type, or none. The arguments are discarded
    // after the call; an event that keeps some copies them. Effects the event creates
    // look up what they need in the context.
    virtual std::unique_ptr<ScriptEvent> create(
        std::int32_t time, const ScriptArgumentList& arguments, const EffectLoadContext& context) const = 0;
};

// The command registry: command type to factory (factories are static objects, not owned).
using ScriptCommandRegistry = std::map<int, const ScriptCommandFactory*>;
ScriptCommandRegistry& scriptCommandRegistry();
void registerCommand(int type, const ScriptCommandFactory& factory);

// Decodes the arguments of a record body (the bytes after the type and the time), with
// the rule that a value cut short by the end of the record becomes an empty argument and
// the byte after its tag is read as the next tag.
ScriptArgumentList parseArguments(std::span<const std::uint8_t> bytes);

// The event of one record body, or none for a record shorter than 5 bytes, a type
// outside 0..8 or a type without a registered factory.
std::unique_ptr<ScriptEvent> parseRecord(
    std::span<const std::uint8_t> body, const EffectLoadContext& context = {});

// Argument tags of the file format.
inline constexpr std::uint8_t scriptTagReal = 254;
inline constexpr std::uint8_t scriptTagInteger = 255;

// Makes a static object register a command type before the entry routine runs. The
// static library only links object files something refers to, so every registering
// file also defines a link anchor that src/script/module.cmake asks the linker for.
#define MOONQUARRY_REGISTER_COMMAND(type, factoryObject)                                                     \
    extern "C" {                                                                                             \
    extern const int moonquarry_link_command_##type;                                                         \
    const int moonquarry_link_command_##type = 0;                                                            \
    }                                                                                                        \
    namespace {                                                                                              \
    const bool commandRegistered##type = (registerCommand(type, factoryObject), true);                       \
    }
