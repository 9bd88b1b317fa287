// Argument decoding.
#include "script/ScriptCommand.h"

#include "script/ScriptEvent.h"

#include <cstring>

// Splits a record body into typed arguments, one tag byte and its value at a time, and keeps the
// program's single event list in a function-local static, so that the list is built on the first
// call.
ScriptEventList& theScriptEventList()
{
    static ScriptEventList list;
    return list;
}

namespace {
template <typename T> T readLittleEndian(const std::uint8_t* bytes)
{
    // Building the word by shifts gives the same value on hosts of either byte order.
    std::uint32_t value = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8
        | std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24;
    T result;
    static_assert(sizeof(T) == 4);
    std::memcpy(&result, &value, 4);
    return result;
}
}

ScriptArgumentList parseArguments(std::span<const std::uint8_t> bytes)
{
    ScriptArgumentList arguments;
    std::size_t position = 0;
    while (position < bytes.size()) {
        std::uint8_t tag = bytes[position++];
        std::size_t remaining = bytes.size() - position;
        // A tag below 254 is itself the length of a text: tag 3 takes three bytes, and tag 0 gives
        // an empty text with nothing after it.
        std::size_t needed = (tag == scriptTagReal || tag == scriptTagInteger) ? 4 : tag;
        if (remaining < needed) {
            arguments.emplace_back();
            continue;
        }
        const std::uint8_t* value = bytes.data() + position;
        if (tag == scriptTagReal)
            arguments.push_back(ScriptArgument::fromReal(readLittleEndian<float>(value)));
        else if (tag == scriptTagInteger)
            arguments.push_back(ScriptArgument::fromInteger(readLittleEndian<std::int32_t>(value)));
        else
            arguments.push_back(
                ScriptArgument::fromText(std::string(reinterpret_cast<const char*>(value), tag)));
        position += needed;
    }
    return arguments;
}
