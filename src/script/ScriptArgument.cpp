// The three views of a script argument.
#include "script/ScriptArgument.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace {
locale_t cLocale()
{
    // The settings dialog's toolkit may switch the process locale; numbers in the
    // script are always written with a decimal point.
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}
}

std::int32_t leadingInteger(const std::string& text)
{
    // text is a std::string: c_str() ends the conversion at the end of the text even
    // when the file holds digits right after it.
    errno = 0;
    long long value = strtoll_l(text.c_str(), nullptr, 10, cLocale());
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

float leadingReal(const std::string& text)
{
    return static_cast<float>(strtod_l(text.c_str(), nullptr, cLocale()));
}

std::int32_t truncateToInteger(float value)
{
    if (!(value > -2147483904.0f && value < 2147483648.0f))
        return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

ScriptArgument ScriptArgument::fromInteger(std::int32_t value)
{
    ScriptArgument argument;
    argument.integer_ = value;
    argument.real_ = static_cast<float>(value);
    return argument;
}

ScriptArgument ScriptArgument::fromReal(float value)
{
    ScriptArgument argument;
    argument.integer_ = truncateToInteger(value);
    argument.real_ = value;
    return argument;
}

ScriptArgument ScriptArgument::fromText(std::string text)
{
    ScriptArgument argument;
    argument.integer_ = leadingInteger(text);
    argument.real_ = leadingReal(text);
    argument.text_ = std::move(text);
    return argument;
}

std::string ScriptArgument::textUpToZero() const
{
    return text_.substr(0, text_.find('\0'));
}
