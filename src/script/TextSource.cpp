// Lexical layer of the text sources.
#include "script/TextSource.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

// Splits a text source into numbered lines of tokens, turns single tokens into typed values, and
// formats values back into words. A caller first runs the tokenizer, which settles quotes,
// escapes, comments and keys, and then hands each token to the parser for the kind of value it
// expects. The formatters are the counterpart of the parsers: what they write must read back as
// the same value, down to the sign of a zero. A mistake in the source is thrown as an error that
// carries the line number, so the parsers take the line along with the word.
TextSourceError::TextSourceError(int line, const std::string& message)
    : std::runtime_error("line " + std::to_string(line) + ": " + message)
    , line_(line)
    , message_(message)
{
}

namespace {
// Created on the first call and kept for the life of the process. Reals are read through it so
// that a process locale with a decimal comma does not change how 1.5 is read.
locale_t cLocale()
{
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

// The newline is left out because the tokenizer must see it to end the line; '\r' is in, so lines
// ending in "\r\n" read the same as others.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads a quoted text starting at source[position] == '"'; leaves position after the
// closing quote.
std::string readQuoted(std::string_view source, std::size_t& position, int line)
{
    std::string text;
    ++position;
    while (true) {
        // A text may not run over the end of its line; a line break inside it is written \n.
        if (position >= source.size() || source[position] == '\n')
            throw TextSourceError(line, "text without its closing \"");
        char c = source[position++];
        if (c == '"')
            return text;
        if (c != '\\') {
            text += c;
            continue;
        }
        if (position >= source.size() || source[position] == '\n')
            throw TextSourceError(line, "\\ at the end of the line");
        char e = source[position++];
        switch (e) {
        case '\\': text += '\\'; break;
        case '"': text += '"'; break;
        case 'n': text += '\n'; break;
        case 'r': text += '\r'; break;
        case 't': text += '\t'; break;
        case '0': text += '\0'; break;
        case 'x': {
            // Takes exactly two digits, so "\x41B" is the two characters AB. Both positions are
            // checked against the end of the source before they are read.
            int high = position < source.size() ? hexDigit(source[position]) : -1;
            int low = position + 1 < source.size() ? hexDigit(source[position + 1]) : -1;
            if (high < 0 || low < 0)
                throw TextSourceError(line, "\\x needs two hex digits");
            text += static_cast<char>(high * 16 + low);
            position += 2;
            break;
        }
        default:
            throw TextSourceError(line, std::string("unknown escape \\") + e + " (use \\\\ \\\" \\n \\r \\t \\0 \\xHH)");
        }
    }
}

// Accepts digits only, without a sign, and fails on an empty word. Checking the limit after each
// digit keeps value small, so with the 32-bit limits used here even a very long word cannot
// overflow it. value counts only when the result is true.
bool parseDecimal(std::string_view digits, std::uint64_t limit, std::uint64_t& value)
{
    if (digits.empty())
        return false;
    value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + std::uint64_t(c - '0');
        if (value > limit)
            return false;
    }
    return true;
}

// Gives the integer a word stands for, or nothing if it is not one or does not fit 32 bits;
// parseLiteral then tries its other forms.
std::optional<std::int64_t> integerWord(std::string_view word)
{
    bool negative = false;
    std::string_view rest = word;
    if (!rest.empty() && (rest[0] == '-' || rest[0] == '+')) {
        negative = rest[0] == '-';
        rest.remove_prefix(1);
    }
    std::uint64_t magnitude = 0;
    if (rest.size() > 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
        rest.remove_prefix(2);
        // Eight digits fill 32 bits, so the loop below cannot exceed them.
        if (rest.size() > 8)
            return std::nullopt;
        for (char c : rest) {
            int d = hexDigit(c);
            if (d < 0)
                return std::nullopt;
            magnitude = magnitude * 16 + std::uint64_t(d);
        }
        // With a sign, the digits are a magnitude and not a bit pattern: -0xFF is -255, and
        // -0x80000000 is the lowest value allowed.
        if (negative)
            return magnitude <= 0x80000000u ? std::optional<std::int64_t>(-std::int64_t(magnitude)) : std::nullopt;
        // Hex words give the bit pattern (colours such as 0xFF000000).
        return std::int64_t(std::int32_t(std::uint32_t(magnitude)));
    }
    // The limit is one above INT32_MAX to let -2147483648 through; the same magnitude without a
    // minus is turned away below.
    if (!parseDecimal(rest, 0x80000000u, magnitude))
        return std::nullopt;
    std::int64_t value = negative ? -std::int64_t(magnitude) : std::int64_t(magnitude);
    if (value > INT32_MAX)
        return std::nullopt;
    return value;
}

// Accepts a word only if it has a digit and a point or an exponent. This keeps plain integers
// apart from reals, and it keeps out words such as inf and nan, which strtof_l would accept.
bool looksLikeReal(std::string_view word)
{
    std::size_t i = 0;
    if (i < word.size() && (word[i] == '-' || word[i] == '+'))
        ++i;
    std::size_t digits = 0;
    bool point = false;
    bool exponent = false;
    for (; i < word.size(); ++i) {
        char c = word[i];
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.' && !point && !exponent)
            point = true;
        else if ((c == 'e' || c == 'E') && digits > 0 && !exponent) {
            exponent = true;
            if (i + 1 < word.size() && (word[i + 1] == '-' || word[i + 1] == '+'))
                ++i;
            // An exponent needs something after it, so "1e" and "1e+" are refused; the loop then
            // checks that what follows is digits.
            if (i + 1 >= word.size())
                return false;
        } else
            return false;
    }
    return digits > 0 && (point || exponent);
}
}

std::vector<TextLine> tokenizeTextSource(std::string_view source)
{
    std::vector<TextLine> lines;
    TextLine current;
    current.number = 1;
    std::size_t position = 0;
    // Drops lines without tokens, so callers may use tokens[0] of every line they get. The number
    // is lost with the reset and has to be set again for the next line.
    auto endLine = [&] {
        if (!current.tokens.empty())
            lines.push_back(std::move(current));
        current = TextLine();
    };
    int lineNumber = 1;
    current.number = lineNumber;
    while (position < source.size()) {
        char c = source[position];
        if (c == '\n') {
            ++position;
            endLine();
            current.number = ++lineNumber;
            continue;
        }
        if (isSpace(c)) {
            ++position;
            continue;
        }
        if (c == '#') {
            // Stops on the newline without consuming it, so the main loop still ends the line.
            while (position < source.size() && source[position] != '\n')
                ++position;
            continue;
        }
        TextToken token;
        if (c == '"') {
            token.quoted = true;
            token.text = readQuoted(source, position, lineNumber);
        } else {
            std::size_t start = position;
            // A '#' or a quote ends the word even without a space: 12#note is 12 and a comment.
            // The first character is none of the stops, so the loop moves on by at least one.
            while (position < source.size() && !isSpace(source[position]) && source[position] != '\n'
                && source[position] != '#' && source[position] != '"')
                ++position;
            std::string word(source.substr(start, position - start));
            std::size_t equals = word.find('=');
            // Splits at the first '=', so a=b=c has the key a and the value b=c. A word that
            // begins with '=' has no key and stays whole.
            if (equals != std::string::npos && equals > 0) {
                token.key = word.substr(0, equals);
                token.text = word.substr(equals + 1);
                // The word stopped at the quote, so for key="some text" the value is still to be
                // read. An empty quoted value is allowed, unlike a bare key=.
                if (token.text.empty() && position < source.size() && source[position] == '"') {
                    token.quoted = true;
                    token.text = readQuoted(source, position, lineNumber);
                }
                if (token.text.empty() && !token.quoted)
                    throw TextSourceError(lineNumber, token.key + "= without a value");
            } else {
                token.text = std::move(word);
            }
        }
        current.tokens.push_back(std::move(token));
    }
    // The last line may lack its newline.
    endLine();
    return lines;
}

// Reads plain milliseconds or m:ss.mmm, with a minus that applies to the whole time: -0:01.500 is
// -1500. The sum is kept in 64 bits, since 40000 minutes, which the minutes check lets through,
// are already more than 32 bits hold; the range is checked at the end.
std::int32_t parseTime(const std::string& word, int line)
{
    std::string_view rest = word;
    bool negative = false;
    if (!rest.empty() && rest[0] == '-') {
        negative = true;
        rest.remove_prefix(1);
    }
    std::size_t colon = rest.find(':');
    std::int64_t total = 0;
    std::uint64_t value = 0;
    if (colon == std::string_view::npos) {
        if (!parseDecimal(rest, 0x80000000u, value))
            throw TextSourceError(line, "bad time \"" + word + "\" (write milliseconds or m:ss.mmm)");
        total = std::int64_t(value);
    } else {
        std::uint64_t minutes = 0, seconds = 0, milliseconds = 0;
        std::string_view secondsPart = rest.substr(colon + 1);
        std::string_view fraction;
        std::size_t point = secondsPart.find('.');
        if (point != std::string_view::npos) {
            fraction = secondsPart.substr(point + 1);
            secondsPart = secondsPart.substr(0, point);
        }
        // Seconds need two digits and stay below 60, and a point needs one to three digits after
        // it, so 1:2 and 1:02. are both refused.
        bool good = parseDecimal(rest.substr(0, colon), 40000, minutes) && secondsPart.size() == 2
            && parseDecimal(secondsPart, 59, seconds)
            && (point == std::string_view::npos || (fraction.size() >= 1 && fraction.size() <= 3));
        if (good && !fraction.empty()) {
            good = parseDecimal(fraction, 999, milliseconds);
            // The fraction is a decimal part and not a count: in 1:02.5 the 5 is scaled to 500,
            // which gives 62500.
            for (std::size_t i = fraction.size(); i < 3; ++i)
                milliseconds *= 10;
        }
        if (!good)
            throw TextSourceError(line, "bad time \"" + word + "\" (write milliseconds or m:ss.mmm)");
        total = std::int64_t(minutes) * 60000 + std::int64_t(seconds) * 1000 + std::int64_t(milliseconds);
    }
    if (negative)
        total = -total;
    if (total > INT32_MAX || total < INT32_MIN)
        throw TextSourceError(line, "time \"" + word + "\" is outside the 32-bit millisecond range");
    return static_cast<std::int32_t>(total);
}

std::string formatTime(std::int32_t milliseconds)
{
    // Widened before the sign is dropped, because the lowest 32-bit value has no positive
    // counterpart in 32 bits.
    std::int64_t value = milliseconds;
    bool negative = value < 0;
    if (negative)
        value = -value;
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%s%lld:%02lld.%03lld", negative ? "-" : "",
        static_cast<long long>(value / 60000), static_cast<long long>(value / 1000 % 60),
        static_cast<long long>(value % 1000));
    return buffer;
}

// Finds the kind of a value from its spelling, trying the forms in turn. Only the value is looked
// at: a key on the token is for the caller to check.
TextValue parseLiteral(const TextToken& token, int line)
{
    TextValue value;
    if (token.quoted) {
        value.kind = TextValue::Kind::text;
        value.text = token.text;
        return value;
    }
    const std::string& word = token.text;
    if (word == "on" || word == "off") {
        value.integer = word == "on" ? 1 : 0;
        return value;
    }
    if (auto integer = integerWord(word)) {
        value.integer = static_cast<std::int32_t>(*integer);
        return value;
    }
    // A colon settles that the word is a time, so a malformed one gets the error of parseTime and
    // not the general one below.
    if (word.find(':') != std::string::npos) {
        value.integer = parseTime(word, line);
        return value;
    }
    // The form formatReal writes for infinities and NaN: seven characters, eight hex digits and
    // the closing bracket make 16. With a bad digit the word falls through to the error at the
    // end.
    if (word.size() == 16 && word.compare(0, 7, "real(0x") == 0 && word.back() == ')') {
        std::uint32_t bits = 0;
        bool good = true;
        for (std::size_t i = 7; i < 15; ++i) {
            int d = hexDigit(word[i]);
            good = good && d >= 0;
            bits = bits * 16 + std::uint32_t(d < 0 ? 0 : d);
        }
        if (good) {
            value.kind = TextValue::Kind::real;
            std::memcpy(&value.real, &bits, 4);
            return value;
        }
    }
    if (looksLikeReal(word)) {
        // errno is cleared because strtof_l sets it only on failure. ERANGE is also reported for
        // values too small, which are accepted as they come out; only a result that became
        // infinite, as from 1e39, is an error.
        errno = 0;
        float real = strtof_l(word.c_str(), nullptr, cLocale());
        if (errno == ERANGE && std::isinf(real))
            throw TextSourceError(line, "real \"" + word + "\" is too large for 32 bits");
        value.kind = TextValue::Kind::real;
        value.real = real;
        return value;
    }
    throw TextSourceError(line,
        "\"" + word + "\" is not a value (write an integer, a real with a point, a time m:ss.mmm, on/off, or a \"quoted text\")");
}

// Goes by the kind of the value and not its spelling, so on gives 1 and 0:01.000 gives 1000.
std::int32_t parseIntegerLiteral(const TextToken& token, int line)
{
    TextValue value = parseLiteral(token, line);
    if (value.kind != TextValue::Kind::integer)
        throw TextSourceError(line, "expected an integer, found " + (token.quoted ? quoteText(token.text) : token.text));
    return value.integer;
}

// Appends the bytes of one token, which may hold several: ff00 adds two. A bad digit throws after
// the pairs before it were added, so bytes is not to be used after an error.
void appendHexBytes(const TextToken& token, int line, std::vector<std::uint8_t>& bytes)
{
    const std::string& word = token.text;
    if (token.quoted || token.hasKey() || word.size() % 2 != 0)
        throw TextSourceError(line, "\"" + word + "\" is not a list of hex bytes (write pairs of hex digits)");
    for (std::size_t i = 0; i < word.size(); i += 2) {
        int high = hexDigit(word[i]), low = hexDigit(word[i + 1]);
        if (high < 0 || low < 0)
            throw TextSourceError(line, "\"" + word + "\" is not a list of hex bytes (write pairs of hex digits)");
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
}

// Writes one token per byte, which appendHexBytes reads back one by one; a count of 0 gives an
// empty string.
std::string formatHexBytes(const std::uint8_t* bytes, std::size_t count)
{
    std::string text;
    char buffer[4];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(buffer, sizeof buffer, "%02x", bytes[i]);
        if (i)
            text += ' ';
        text += buffer;
    }
    return text;
}

std::string formatInteger(std::int32_t value) { return std::to_string(value); }

std::string formatHex(std::uint32_t value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08X", value);
    return buffer;
}

std::string formatReal(float value)
{
    // Infinities and NaN have no decimal spelling that looksLikeReal accepts, so their bits are
    // written instead.
    if (!std::isfinite(value)) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, 4);
        char buffer[24];
        std::snprintf(buffer, sizeof buffer, "real(0x%08X)", bits);
        return buffer;
    }
    char buffer[64];
    // Takes the fewest digits that read back as the same float, so 0.1f is written 0.1. Nine
    // significant digits are enough for any float, so the last round needs no fallback.
    for (int precision = 6; precision <= 9; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, static_cast<double>(value));
        // snprintf uses the process locale's decimal point; the sources always use '.'.
        for (char* p = buffer; *p; ++p)
            if (*p == ',')
                *p = '.';
        // Zero and negative zero compare equal, so the sign is checked separately.
        if (strtof_l(buffer, nullptr, cLocale()) == value
            && std::signbit(strtof_l(buffer, nullptr, cLocale())) == std::signbit(value))
            break;
    }
    std::string text = buffer;
    // Without a point or an exponent, 100 would read back as an integer and be stored under
    // another tag.
    if (text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

// Writes a text so that readQuoted returns the same bytes, all on one line and in printable ASCII.
std::string quoteText(std::string_view text)
{
    std::string quoted = "\"";
    char buffer[8];
    // Unsigned, so that a byte such as e9 prints as two digits and not as a sign-extended number.
    for (unsigned char c : text) {
        switch (c) {
        case '"': quoted += "\\\""; break;
        case '\\': quoted += "\\\\"; break;
        case '\n': quoted += "\\n"; break;
        case '\r': quoted += "\\r"; break;
        case '\t': quoted += "\\t"; break;
        default:
            if (c >= 0x20 && c < 0x7F)
                quoted += static_cast<char>(c);
            else {
                std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
                quoted += buffer;
            }
        }
    }
    return quoted + "\"";
}

// Uses plain ASCII ranges, so the locale has no say. A word that passes contains no space, quote,
// '#' or '=', and the tokenizer therefore returns it as one token without a key.
bool isIdentifier(std::string_view word)
{
    if (word.empty())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        char c = word[i];
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        if (!letter && !(i > 0 && c >= '0' && c <= '9'))
            return false;
    }
    return true;
}
