// Compiler and decompiler of the timeline's text form.
#include "script/ScriptText.h"

#include "script/ScriptCommand.h"

#include <cstring>
#include <optional>

namespace {
const char* const startKeys[] = {"lead", "duration", "target", "slot"};

// Writes the low byte first, so 1000 (0x3E8) becomes e8 03 00 00; readU32 is the inverse.
void appendU32(std::vector<std::uint8_t>& bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void appendValue(std::vector<std::uint8_t>& body, const TextValue& value, int line)
{
    switch (value.kind) {
    case TextValue::Kind::integer:
        body.push_back(scriptTagInteger);
        appendU32(body, static_cast<std::uint32_t>(value.integer));
        break;
    case TextValue::Kind::real: {
        std::uint32_t bits;
        // Copies the bits of the float; a cast would turn 1.5 into the integer 1.
        std::memcpy(&bits, &value.real, 4);
        body.push_back(scriptTagReal);
        appendU32(body, bits);
        break;
    }
    case TextValue::Kind::text:
        // The size becomes the tag, and 254 and 255 already mean real and integer, so 253 is the
        // longest text that one byte can announce.
        if (value.text.size() > 253)
            throw TextSourceError(line,
                "text of " + std::to_string(value.text.size()) + " bytes is longer than the 253 a record can hold");
        body.push_back(static_cast<std::uint8_t>(value.text.size()));
        body.insert(body.end(), value.text.begin(), value.text.end());
        break;
    }
}

TextValue integerValue(std::int32_t v)
{
    TextValue value;
    value.integer = v;
    return value;
}

bool isRawWord(const TextToken& token)
{
    return !token.quoted && !token.hasKey() && token.text == "raw";
}

// Compiles the arguments from `first` on: literals, then an optional "raw" with hex bytes.
void compileArguments(const TextLine& line, std::size_t first, std::vector<std::uint8_t>& body)
{
    for (std::size_t i = first; i < line.tokens.size(); ++i) {
        const TextToken& token = line.tokens[i];
        if (isRawWord(token)) {
            if (i + 1 == line.tokens.size())
                throw TextSourceError(line.number, "raw without hex bytes");
            // raw takes the rest of the line: its bytes are copied without tags, and no literal
            // can follow them.
            for (++i; i < line.tokens.size(); ++i)
                appendHexBytes(line.tokens[i], line.number, body);
            return;
        }
        if (token.hasKey())
            throw TextSourceError(line.number, "unexpected " + token.key + "= here");
        appendValue(body, parseLiteral(token, line.number), line.number);
    }
}

// Compiles the name and the keyed arguments of a start line and returns the index of the first
// token it did not use, where compileArguments goes on. Tokens 0 and 1 are the time and the
// command. With no name, or with raw in its place, it writes nothing.
std::size_t compileStart(const TextLine& line, std::vector<std::uint8_t>& body)
{
    std::size_t i = 2;
    if (i >= line.tokens.size())
        return i;
    const TextToken& name = line.tokens[i];
    if (name.hasKey())
        throw TextSourceError(line.number, "start needs the effect name before " + name.key + "=");
    if (!name.quoted && name.text == "raw")
        return i;
    TextValue nameValue;
    // An identifier is taken as text before parseLiteral can see it, so an effect named on stays a
    // name and does not become the integer 1.
    if (!name.quoted && isIdentifier(name.text)) {
        nameValue.kind = TextValue::Kind::text;
        nameValue.text = name.text;
    } else {
        nameValue = parseLiteral(name, line.number);
    }
    appendValue(body, nameValue, line.number);
    ++i;

    std::optional<TextValue> keys[4];
    // Keys may come in any order, since each value is stored at its key's place in startKeys. The
    // first token without a key ends the run.
    for (; i < line.tokens.size() && line.tokens[i].hasKey(); ++i) {
        const TextToken& token = line.tokens[i];
        int index = -1;
        for (int k = 0; k < 4; ++k)
            if (token.key == startKeys[k])
                index = k;
        if (index < 0)
            throw TextSourceError(line.number, "start knows lead=, duration=, target= and slot=, not " + token.key + "=");
        if (keys[index])
            throw TextSourceError(line.number, token.key + "= given twice");
        keys[index] = parseLiteral(token, line.number);
    }
    int given = 0;
    // A record holds positions, not key names, so the keys given must form an unbroken run from
    // lead= on. With only lead= and target=, given stops at 1 and the loop below reports that
    // target= needs duration=.
    while (given < 4 && keys[given])
        ++given;
    for (int k = given; k < 4; ++k)
        if (keys[k])
            throw TextSourceError(line.number,
                std::string(startKeys[k]) + "= needs " + startKeys[given] + "= (and every key before it) too");
    for (int k = 0; k < given; ++k)
        appendValue(body, *keys[k], line.number);
    bool more = i < line.tokens.size();
    bool raw = more && !line.tokens[i].quoted && !line.tokens[i].hasKey() && line.tokens[i].text == "raw";
    if (more && !raw && given < 4)
        throw TextSourceError(line.number, "the effect's own arguments need lead=, duration=, target= and slot= first");
    return i;
}

// Builds a record body without its length, from a line that has at least one token, as
// tokenizeTextSource ensures. For example, "1000 show 3" gives 03, e8 03 00 00, ff 03 00 00 00 and
// ff 01 00 00 00: type, time, slot and flag, 15 bytes in all.
std::vector<std::uint8_t> compileRecordBody(const TextLine& line)
{
    std::vector<std::uint8_t> body;
    std::int32_t time = parseTime(line.tokens[0].text, line.number);
    if (line.tokens[0].quoted || line.tokens[0].hasKey())
        throw TextSourceError(line.number, "a record line starts with its time");
    if (line.tokens.size() < 2)
        throw TextSourceError(line.number, "a command must follow the time");
    const TextToken& command = line.tokens[1];
    const std::string& name = command.text;
    if (command.quoted || command.hasKey())
        throw TextSourceError(line.number, "a command name must follow the time");

    // Each branch calls this before it adds arguments, since type and time must be the first five
    // bytes.
    auto header = [&](int type) {
        body.push_back(static_cast<std::uint8_t>(type));
        appendU32(body, static_cast<std::uint32_t>(time));
    };
    if (name == "start") {
        header(commandStartEffect);
        // compileStart runs first, being an argument of the call, so the name and keys are in body
        // before the remaining arguments are appended.
        compileArguments(line, compileStart(line, body), body);
    } else if (name == "show" || name == "hide") {
        // One slot number, and like any record perhaps "raw" bytes after it.
        const std::size_t count = line.tokens.size();
        // A fourth token is accepted only if it is raw: "show 3 4" is refused, "show 3 raw 00" is
        // not.
        if (count < 3 || isRawWord(line.tokens[2]) || (count > 3 && !isRawWord(line.tokens[3])))
            throw TextSourceError(line.number, name + " takes one slot number (use visible SLOT FLAG ... for more)");
        header(commandShowSlot);
        appendValue(body, integerValue(parseIntegerLiteral(line.tokens[2], line.number)), line.number);
        appendValue(body, integerValue(name == "show" ? 1 : 0), line.number);
        compileArguments(line, 3, body);
    } else if (name == "visible" || name == "clear" || name == "retarget" || name == "param") {
        header(name == "visible"     ? commandShowSlot
                : name == "clear"    ? commandTargetClear
                : name == "retarget" ? commandRetargetEffect
                                     : commandEffectParameter);
        compileArguments(line, 2, body);
    } else if (name == "type") {
        if (line.tokens.size() < 3)
            throw TextSourceError(line.number, "type needs the command type number");
        std::int32_t type = parseIntegerLiteral(line.tokens[2], line.number);
        if (type < -128 || type > 255)
            throw TextSourceError(line.number, "command type " + std::to_string(type) + " does not fit in a byte");
        header(type);
        compileArguments(line, 3, body);
    } else {
        throw TextSourceError(line.number,
            "unknown command \"" + name + "\" (known: start, show, hide, visible, clear, retarget, param, type)");
    }
    return body;
}

// --- decompiling ---

struct DecodedArgument {
    std::uint8_t tag;
    std::int32_t integer = 0;
    float real = 0.0f;
    std::string text;
};

std::uint32_t readU32(const std::uint8_t* bytes)
{
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16
        | std::uint32_t(bytes[3]) << 24;
}

// Reads whole arguments; `rest` is where the first argument that does not fit starts.
std::vector<DecodedArgument> decodeArguments(std::span<const std::uint8_t> bytes, std::size_t& rest)
{
    std::vector<DecodedArgument> arguments;
    std::size_t position = 0;
    while (position < bytes.size()) {
        std::uint8_t tag = bytes[position];
        std::size_t needed = (tag == scriptTagReal || tag == scriptTagInteger) ? 4 : tag;
        // position still points at the tag, so stopping here leaves the tag in the rest. In ff 01
        // 00 the integer needs four bytes and has two, so rest is 0 and all three bytes end up as
        // raw. parseArguments would go on past the tag, but here the bytes must be kept as they
        // are.
        if (bytes.size() - position - 1 < needed)
            break;
        DecodedArgument argument;
        argument.tag = tag;
        const std::uint8_t* value = bytes.data() + position + 1;
        if (tag == scriptTagInteger)
            argument.integer = static_cast<std::int32_t>(readU32(value));
        else if (tag == scriptTagReal) {
            std::uint32_t bits = readU32(value);
            std::memcpy(&argument.real, &bits, 4);
        } else
            argument.text.assign(reinterpret_cast<const char*>(value), tag);
        arguments.push_back(std::move(argument));
        position += 1 + needed;
    }
    rest = position;
    return arguments;
}

bool isInteger(const DecodedArgument& argument) { return argument.tag == scriptTagInteger; }

// Writes an argument so that parseLiteral gives back the same kind and value. hex changes only the
// look of an integer, as the bit pattern reads back as the same signed number.
std::string formatArgument(const DecodedArgument& argument, bool hex = false)
{
    if (argument.tag == scriptTagInteger)
        return hex ? formatHex(static_cast<std::uint32_t>(argument.integer)) : formatInteger(argument.integer);
    if (argument.tag == scriptTagReal)
        return formatReal(argument.real);
    return quoteText(argument.text);
}

// Only the integers 0 and 1 may become off and on, as parseLiteral turns the words into just
// these; a flag of 2 or a real keeps its own form.
std::string formatFlag(const DecodedArgument& argument)
{
    if (isInteger(argument) && (argument.integer == 0 || argument.integer == 1))
        return argument.integer ? "on" : "off";
    return formatArgument(argument);
}

// Own arguments printed as colours for the effects whose first argument is one.
bool colourArgument(const std::vector<DecodedArgument>& arguments, std::size_t index)
{
    // Index 5 is the first of the effect's own arguments, after the name and the four keyed ones.
    if (index != 5 || arguments.empty() || arguments[0].tag == scriptTagInteger || arguments[0].tag == scriptTagReal)
        return false;
    return arguments[0].text == "Fade" || arguments[0].text == "Frame";
}

std::string decompileRecord(std::span<const std::uint8_t> body)
{
    int type = static_cast<std::int8_t>(body[0]);
    std::int32_t time = static_cast<std::int32_t>(readU32(body.data() + 1));
    std::size_t rest = 0;
    std::vector<DecodedArgument> arguments = decodeArguments(body.subspan(5), rest);
    std::span<const std::uint8_t> raw = body.subspan(5 + rest);

    std::string line = formatTime(time) + "  ";
    // Counts the arguments the switch has already written; the loop after it writes those that
    // remain.
    std::size_t first = 0;
    switch (type) {
    case commandStartEffect: {
        line += "start";
        if (!arguments.empty()) {
            const DecodedArgument& name = arguments[0];
            // A name may stand bare only if compileStart reads it back as the same text, so raw,
            // 12 or a name with a space is quoted.
            bool bare = name.tag != scriptTagInteger && name.tag != scriptTagReal && isIdentifier(name.text)
                && name.text != "raw";
            line += ' ' + (bare ? name.text : formatArgument(name));
        }
        for (std::size_t k = 1; k < 5 && k < arguments.size(); ++k)
            line += std::string(" ") + startKeys[k - 1] + "=" + formatArgument(arguments[k]);
        for (std::size_t k = 5; k < arguments.size(); ++k)
            line += ' ' + formatArgument(arguments[k], colourArgument(arguments, k) && isInteger(arguments[k]));
        first = arguments.size();
        break;
    }
    case commandShowSlot:
        // show and hide compile to exactly two integers with a flag of 1 or 0. A flag of 2, a
        // third argument or left-over bytes fall back to visible, which writes out whatever is
        // there.
        if (arguments.size() == 2 && raw.empty() && isInteger(arguments[0]) && isInteger(arguments[1])
            && (arguments[1].integer == 0 || arguments[1].integer == 1)) {
            line += (arguments[1].integer ? "show " : "hide ") + formatInteger(arguments[0].integer);
            first = 2;
        } else
            line += "visible";
        break;
    case commandTargetClear:
        line += "clear";
        if (arguments.size() >= 2) {
            line += ' ' + formatArgument(arguments[0]) + ' ' + formatFlag(arguments[1]);
            first = 2;
        }
        break;
    case commandRetargetEffect:
        line += "retarget";
        break;
    case commandEffectParameter:
        line += "param";
        break;
    default: line += "type " + std::to_string(type); break;
    }
    for (std::size_t k = first; k < arguments.size(); ++k)
        line += ' ' + formatArgument(arguments[k]);
    if (!raw.empty())
        line += " raw " + formatHexBytes(raw.data(), raw.size());
    return line;
}
}

namespace {
// "bar TIME": the length of one bar of the music, which no record holds.
std::int32_t compileBarLine(const TextLine& line, bool given)
{
    if (given)
        throw TextSourceError(line.number, "the bar length is given twice");
    if (line.tokens.size() != 2 || line.tokens[1].quoted || line.tokens[1].hasKey())
        throw TextSourceError(line.number, "bar takes one time, the length of a bar (bar 0:02.000)");
    const std::int32_t length = parseTime(line.tokens[1].text, line.number);
    if (length <= 0)
        throw TextSourceError(line.number, "a bar must last longer than 0 ms");
    return length;
}
}

std::vector<std::uint8_t> compileScriptText(std::string_view text, ScriptTextOutline* outline)
{
    std::vector<std::uint8_t> bytes;
    bool tail = false;
    ScriptTextOutline found;
    for (const TextLine& line : tokenizeTextSource(text)) {
        // Tail bytes have no length in front, so a record after them would be read as part of
        // them.
        if (tail)
            throw TextSourceError(line.number, "nothing may follow the tail line");
        const TextToken& first = line.tokens[0];
        if (!first.quoted && !first.hasKey() && first.text == "bar") {
            // A bar line adds neither bytes nor an entry in recordLines, so it can stand between
            // records without upsetting their numbering.
            found.barMs = compileBarLine(line, found.barMs.has_value());
            continue;
        }
        found.recordLines.push_back(line.number);
        if (!first.quoted && !first.hasKey() && (first.text == "body" || first.text == "tail")) {
            std::vector<std::uint8_t> raw;
            for (std::size_t i = 1; i < line.tokens.size(); ++i)
                appendHexBytes(line.tokens[i], line.number, raw);
            // A body line without hex bytes is still a record, of length 0.
            if (first.text == "body")
                appendU32(bytes, static_cast<std::uint32_t>(raw.size()));
            else {
                tail = true;
                // The line was entered above as a record, which a tail is not.
                found.recordLines.pop_back();
            }
            bytes.insert(bytes.end(), raw.begin(), raw.end());
            continue;
        }
        std::vector<std::uint8_t> body = compileRecordBody(line);
        appendU32(bytes, static_cast<std::uint32_t>(body.size()));
        bytes.insert(bytes.end(), body.begin(), body.end());
    }
    // Reached only if no line threw, so a mistake in the text leaves the caller's outline as it
    // was.
    if (outline)
        *outline = std::move(found);
    return bytes;
}

std::string decompileScriptText(std::span<const std::uint8_t> bytes)
{
    std::string text = "# demo_script.bin as text (demoscript decompile)\n";
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        std::size_t left = bytes.size() - offset;
        std::uint32_t length = left >= 4 ? readU32(bytes.data() + offset) : 0;
        // Testing left < 4 first keeps the subtraction from wrapping. With 7 bytes left and a
        // length of 10, all 7 go into the tail, the length field included.
        if (left < 4 || left - 4 < length) {
            text += "tail " + formatHexBytes(bytes.data() + offset, left)
                + "  # bytes that do not form a whole record\n";
            break;
        }
        std::span<const std::uint8_t> body = bytes.subspan(offset + 4, length);
        if (length < 5)
            text += "body " + formatHexBytes(body.data(), body.size()) + "  # a record too short to hold a command\n";
        else
            text += decompileRecord(body) + "\n";
        offset += 4 + length;
    }
    return text;
}
