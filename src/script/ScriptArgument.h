// One argument of a script record with its three views (text, integer, real), and
// the ordered list of a record's arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ScriptArgument {
public:
    // The empty argument: empty text, integer 0, real 0 (what a value cut short by
    // the end of its record becomes).
    ScriptArgument() = default;

    static ScriptArgument fromInteger(std::int32_t value);
    static ScriptArgument fromReal(float value);
    static ScriptArgument fromText(std::string text);

    const std::string& text() const { return text_; }
    std::int32_t integer() const { return integer_; }
    float real() const { return real_; }

    // The text view up to its first zero byte (how names are taken from it).
    std::string textUpToZero() const;

private:
    std::string text_;
    std::int32_t integer_ = 0;
    float real_ = 0.0f;
};

using ScriptArgumentList = std::vector<ScriptArgument>;

// The numeric readings of a text, as C's atoi and atof read it, stopping at the end of
// the text; both read with the "C" conventions whatever the process locale is.
std::int32_t leadingInteger(const std::string& text);
float leadingReal(const std::string& text);
// A float truncated toward zero; NaN and values outside the 32-bit range give
// 0x80000000 (what the x86 conversion instruction yields for them).
std::int32_t truncateToInteger(float value);
