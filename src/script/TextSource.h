// The shared lexical layer of the data-file text sources (script, targets, textures):
// lines of tokens with comments, quoted texts with escapes, typed number literals,
// times and hex byte lists, with errors that name the line.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A mistake in a text source; what() reads "line N: what is wrong".
class TextSourceError : public std::runtime_error {
public:
    TextSourceError(int line, const std::string& message);
    int line() const { return line_; }
    // The message without the line number.
    const std::string& message() const { return message_; }

private:
    int line_;
    std::string message_;
};

struct TextToken {
    // A bare word (perhaps key=value) or a quoted text.
    bool quoted = false;
    // The word, the text of a quoted token (escapes resolved), or the value after '='.
    std::string text;
    // For key=value words: the key; the value is in `text` (quoted when it was).
    std::string key;
    bool hasKey() const { return !key.empty(); }
};

struct TextLine {
    int number = 0;
    std::vector<TextToken> tokens;
};

// Splits a source into its non-empty lines. '#' starts a comment outside quotes.
std::vector<TextLine> tokenizeTextSource(std::string_view source);

// A typed value of a literal: integer, real or text.
struct TextValue {
    enum class Kind { integer, real, text } kind = Kind::integer;
    std::int32_t integer = 0;
    float real = 0.0f;
    std::string text;
};

// Parses a literal: a quoted text; on/off (1/0); a decimal or 0x hexadecimal integer
// (hex up to 0xFFFFFFFF gives the bit pattern); a time written m:ss.mmm (an integer of
// ms); a real with a decimal point or exponent; real(0xXXXXXXXX) for a real by its bits.
// Throws TextSourceError naming `line` when the word is none of these.
TextValue parseLiteral(const TextToken& token, int line);

// An integer literal (as parseLiteral, but only integer forms).
std::int32_t parseIntegerLiteral(const TextToken& token, int line);

// A time: milliseconds (a signed integer) or [-]m:ss[.mmm].
std::int32_t parseTime(const std::string& word, int line);
std::string formatTime(std::int32_t milliseconds);

// Hex byte tokens ("fe 00 0a" or "fe000a").
void appendHexBytes(const TextToken& token, int line, std::vector<std::uint8_t>& bytes);
std::string formatHexBytes(const std::uint8_t* bytes, std::size_t count);

// Literal forms that parse back to exactly the same value.
std::string formatInteger(std::int32_t value);
std::string formatHex(std::uint32_t value);
std::string formatReal(float value);
std::string quoteText(std::string_view text);
// A bare identifier ([A-Za-z_][A-Za-z0-9_]*).
bool isIdentifier(std::string_view word);
