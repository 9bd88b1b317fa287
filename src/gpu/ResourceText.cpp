// Compilers and decompilers of the targets.bin and textures.bin text sources.
#include "gpu/ResourceText.h"

#include <optional>

namespace {
bool isWord(const TextToken& token, const char* word)
{
    return !token.quoted && !token.hasKey() && token.text == word;
}

// Range is checked before narrowing: without the test 256 would be stored as 0. The text in what
// only names the value in the message.
std::uint8_t byteLiteral(const TextToken& token, int line, const char* what)
{
    std::int32_t value = parseIntegerLiteral(token, line);
    if (value < 0 || value > 255)
        throw TextSourceError(line, std::string(what) + " " + std::to_string(value) + " does not fit in a byte (0..255)");
    return static_cast<std::uint8_t>(value);
}

const char* const targetSizes[] = {"none", "128", "256", "512", "1024", "screen"};
}

std::vector<std::uint8_t> compileTargetsText(std::string_view text)
{
    // The slot number is the byte offset: 0 shadow, 1 letterbox, 2 to 5 targets 1 to 4. An empty
    // slot differs from a given 0, because the last filled slot decides the output length.
    std::optional<std::uint8_t> fields[6];
    std::vector<std::uint8_t> extra;
    bool haveExtra = false;
    for (const TextLine& line : tokenizeTextSource(text)) {
        const auto& t = line.tokens;
        // A repeat is refused even with the same value. Arguments are evaluated before the call,
        // so a bad literal is reported ahead of a duplicate.
        auto set = [&](int index, std::uint8_t value, const std::string& what) {
            if (fields[index])
                throw TextSourceError(line.number, what + " given twice");
            fields[index] = value;
        };
        if (isWord(t[0], "shadow")) {
            if (t.size() == 3 && isWord(t[1], "code"))
                set(0, byteLiteral(t[2], line.number, "shadow code"), "shadow");
            else if (t.size() == 2 && (isWord(t[1], "256") || isWord(t[1], "512") || isWord(t[1], "1024")))
                set(0, t[1].text == "256" ? 0 : t[1].text == "512" ? 1 : 2, "shadow");
            else
                throw TextSourceError(line.number, "write shadow 256, shadow 512, shadow 1024 or shadow code N");
        } else if (isWord(t[0], "letterbox")) {
            if (t.size() != 2)
                throw TextSourceError(line.number, "write letterbox on or letterbox off");
            set(1, byteLiteral(t[1], line.number, "letterbox"), "letterbox");
        } else if (isWord(t[0], "target")) {
            if (t.size() < 3)
                throw TextSourceError(line.number, "write target 1..4 followed by 128, 256, 512, 1024, screen, none or type N");
            std::int32_t index = parseIntegerLiteral(t[1], line.number);
            if (index < 1 || index > 4)
                throw TextSourceError(line.number, "targets.bin describes targets 1 to 4, not " + std::to_string(index));
            // Stays empty when neither form matches, so both failures share one message below. For
            // "target 2 512" the loop stores k = 3, and it goes into slot 1 + 2 = 3.
            std::optional<std::uint8_t> type;
            if (t.size() == 4 && isWord(t[2], "type"))
                type = byteLiteral(t[3], line.number, "target type");
            else if (t.size() == 3)
                for (int k = 0; k < 6; ++k)
                    if (isWord(t[2], targetSizes[k]))
                        type = static_cast<std::uint8_t>(k);
            if (!type)
                throw TextSourceError(line.number, "a target's size is 128, 256, 512, 1024, screen, none or type N");
            set(1 + index, *type, "target " + std::to_string(index));
        } else if (isWord(t[0], "extra")) {
            // A flag is needed because a bare "extra" leaves the vector empty, so its size could
            // not reveal a second line.
            if (haveExtra)
                throw TextSourceError(line.number, "extra given twice");
            haveExtra = true;
            for (std::size_t i = 1; i < t.size(); ++i)
                appendHexBytes(t[i], line.number, extra);
        } else {
            throw TextSourceError(line.number, "unknown line \"" + t[0].text + "\" (known: shadow, letterbox, target, extra)");
        }
    }
    // One past the last given field. "target 1 256" alone fills slot 2, so the length is 3 and the
    // bytes are 0 0 2; an empty source gives no bytes.
    std::size_t length = 0;
    for (std::size_t i = 0; i < 6; ++i)
        if (fields[i])
            length = i + 1;
    // Extra bytes begin at offset 6, so all six fields must stand before them, with gaps as 0. A
    // bare "extra" lengthens nothing.
    if (!extra.empty())
        length = 6;
    std::vector<std::uint8_t> bytes(length, 0);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = fields[i].value_or(0);
    bytes.insert(bytes.end(), extra.begin(), extra.end());
    return bytes;
}

// A line is written only for a byte that exists, so a short file keeps its length when compiled
// again: the single byte 1 gives just "shadow 512".
std::string decompileTargetsText(std::span<const std::uint8_t> bytes)
{
    std::string text = "# targets.bin as text (demoscript decompile --kind targets)\n";
    if (bytes.size() > 0) {
        std::uint8_t code = bytes[0];
        text += code <= 2 ? std::string("shadow ") + (code == 0 ? "256" : code == 1 ? "512" : "1024")
                          : "shadow code " + std::to_string(code);
        text += "\n";
    }
    // Values above 1 are written as numbers, since turning 7 into "on" would compile back to 1.
    if (bytes.size() > 1)
        text += "letterbox " + (bytes[1] <= 1 ? std::string(bytes[1] ? "on" : "off") : std::to_string(bytes[1])) + "\n";
    for (std::size_t i = 2; i < 6 && i < bytes.size(); ++i)
        text += "target " + std::to_string(i - 1) + " "
            + (bytes[i] <= 5 ? std::string(targetSizes[bytes[i]]) : "type " + std::to_string(bytes[i])) + "\n";
    if (bytes.size() > 6)
        text += "extra " + formatHexBytes(bytes.data() + 6, bytes.size() - 6) + "  # ignored by the player\n";
    return text;
}

namespace {
const char* const formatNames[] = {"dxt1", "dxt3", "v8u8", "argb"};

// A texture format by its name, or by its code (0..255) for the codes the names do not cover.
std::uint8_t textureFormat(const TextToken& token, int line)
{
    // The token carries the key "format", so isWord would reject it and the text is compared
    // directly.
    for (int k = 0; k < 4; ++k) {
        if (token.text != formatNames[k])
            continue;
        if (token.quoted)
            throw TextSourceError(line, "write the format " + token.text + " without quotes");
        return static_cast<std::uint8_t>(k);
    }
    // Just the first character decides. A misspelt name gets the list of names, while "-1" or
    // "12x" goes on to the integer parser and its own errors. An empty value counts as an unknown
    // name.
    const char first = token.text.empty() ? '\0' : token.text[0];
    const bool code = !token.quoted && ((first >= '0' && first <= '9') || first == '-' || first == '+');
    if (!code)
        throw TextSourceError(line,
            "unknown format \"" + token.text + "\" (known: dxt1, dxt3, v8u8, argb, or a code from 0 to 255)");
    return byteLiteral(token, line, "format");
}
}

std::vector<std::uint8_t> compileTexturesText(std::string_view text)
{
    std::vector<std::uint8_t> bytes;
    bool tail = false;
    for (const TextLine& line : tokenizeTextSource(text)) {
        const auto& t = line.tokens;
        // Records have no separator or marker, so a record placed after loose bytes could not be
        // found again. This also refuses a second tail line.
        if (tail)
            throw TextSourceError(line.number, "nothing may follow the tail line");
        if (isWord(t[0], "tail")) {
            for (std::size_t i = 1; i < t.size(); ++i)
                appendHexBytes(t[i], line.number, bytes);
            tail = true;
            continue;
        }
        if (!isWord(t[0], "texture"))
            throw TextSourceError(line.number, "unknown line \"" + t[0].text + "\" (known: texture, tail)");
        // The name may be bare or quoted, but a token with a key is not taken for it: "texture
        // mip=1" lacks a name, while "texture mip" names an image "mip".
        if (t.size() < 2 || t[1].hasKey())
            throw TextSourceError(line.number, "texture needs the image's name");
        const std::string& name = t[1].text;
        if (name.size() > 0xFFFF)
            throw TextSourceError(line.number, "a texture name holds at most 65535 bytes");
        std::uint8_t mip = 1, alphaRef = 0, format = 3;
        std::uint32_t key = 0;
        // The values start at their defaults, so they cannot show whether a field was given. The
        // three mip spellings share slot 0, which makes "mip nomip" an error.
        bool seen[4] = {};
        auto once = [&](int index, const std::string& what) {
            if (seen[index])
                throw TextSourceError(line.number, what + " given twice");
            seen[index] = true;
        };
        for (std::size_t i = 2; i < t.size(); ++i) {
            const TextToken& token = t[i];
            if (isWord(token, "mip") || isWord(token, "nomip")) {
                once(0, "mip");
                mip = token.text == "mip" ? 1 : 0;
            } else if (token.key == "mip") {
                once(0, "mip");
                mip = byteLiteral(token, line.number, "mip");
            } else if (token.key == "key") {
                once(1, "key");
                // The cast keeps the 32 bits as they are, so -1 becomes 0xFFFFFFFF.
                key = static_cast<std::uint32_t>(parseIntegerLiteral(token, line.number));
            } else if (token.key == "alpharef") {
                once(2, "alpharef");
                alphaRef = byteLiteral(token, line.number, "alpharef");
            } else if (token.key == "format") {
                once(3, "format");
                format = textureFormat(token, line.number);
            } else {
                throw TextSourceError(line.number, "unknown texture field \"" + (token.hasKey() ? token.key + "=" : token.text)
                        + "\" (known: mip, nomip, mip=N, key=, alpharef=, format=)");
            }
        }
        // Record layout: name length in two bytes, low first; the name without a terminator; then
        // seven bytes for mip, key, alpharef and format. A three-byte name makes 12 bytes, and key
        // 0x00FF8000 is stored as 00 80 FF 00.
        bytes.push_back(static_cast<std::uint8_t>(name.size()));
        bytes.push_back(static_cast<std::uint8_t>(name.size() >> 8));
        bytes.insert(bytes.end(), name.begin(), name.end());
        bytes.push_back(mip);
        for (int k = 0; k < 4; ++k)
            bytes.push_back(static_cast<std::uint8_t>(key >> (8 * k)));
        bytes.push_back(alphaRef);
        bytes.push_back(format);
    }
    return bytes;
}

std::string decompileTexturesText(std::span<const std::uint8_t> bytes)
{
    std::string text = "# textures.bin as text (demoscript decompile --kind textures)\n";
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        std::size_t left = bytes.size() - offset;
        std::size_t nameLength = left >= 2 ? (bytes[offset] | bytes[offset + 1] << 8) : 0;
        // The test for two bytes comes first because left - 2 is unsigned and would wrap. With a
        // three-byte name, 12 bytes left pass (10 against 10) and 11 become a tail.
        if (left < 2 || left - 2 < nameLength + 7) {
            text += "tail " + formatHexBytes(bytes.data() + offset, left) + "  # a record cut short\n";
            break;
        }
        const std::uint8_t* record = bytes.data() + offset + 2;
        // Built from pointer and length, so zero bytes inside a name survive.
        std::string name(reinterpret_cast<const char*>(record), nameLength);
        const std::uint8_t* fields = record + nameLength;
        // The key follows the mip byte, hence index 1. The top byte is widened to unsigned first,
        // as shifting an int by 24 could reach the sign bit.
        std::uint32_t key = fields[1] | fields[2] << 8 | fields[3] << 16 | std::uint32_t(fields[4]) << 24;
        text += "texture " + quoteText(name);
        text += fields[0] <= 1 ? (fields[0] ? " mip" : " nomip") : " mip=" + std::to_string(fields[0]);
        text += " key=" + formatHex(key) + " alpharef=" + std::to_string(fields[5]);
        text += " format=" + (fields[6] <= 3 ? std::string(formatNames[fields[6]]) : std::to_string(fields[6])) + "\n";
        offset += 2 + nameLength + 7;
    }
    return text;
}
