// Walks the records of demo_script.bin.
#include "effects/ScriptLoader.h"

#include "archive/FileTable.h"
#include "effects/ScriptCommands.h"

// Steps through the records, each a four-byte length, lowest byte first, followed by that many
// bytes of body. parseRecord turns a body into an event, which the list takes over in file order;
// loadScript feeds it the packed file.
void parseScript(std::span<const std::uint8_t> bytes, ScriptEventList& events, const EffectLoadContext& context,
    std::size_t* record)
{
    std::size_t offset = 0;
    for (std::size_t index = 0; offset < bytes.size(); ++index) {
        if (record)
            *record = index;
        if (bytes.size() - offset < 4)
            throw "Damaged data";
        std::uint32_t length = std::uint32_t(bytes[offset]) | std::uint32_t(bytes[offset + 1]) << 8
            | std::uint32_t(bytes[offset + 2]) << 16 | std::uint32_t(bytes[offset + 3]) << 24;
        offset += 4;
        // Comparing with the bytes left avoids adding length to offset, which could wrap.
        if (bytes.size() - offset < length)
            throw "Damaged data";
        if (auto event = parseRecord(bytes.subspan(offset, length), context))
            events.append(std::move(event));
        // Skipped records advance too: a length of 12 puts the next record 16 bytes after this
        // one's start.
        offset += length;
    }
}

void loadScript(ScriptEventList& events, const EffectLoadContext& context)
{
    FileData file;
    if (!context.files || !context.files->take("demo_script.bin", file))
        return;
    parseScript(std::span<const std::uint8_t>(file.data(), file.size()), events, context);
}
