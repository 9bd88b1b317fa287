// The three views of script arguments and the decoding of record bodies.
#include "ScriptBytes.h"

#include "script/ScriptCommand.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

namespace {
struct ViewCase {
    const char* what;
    ScriptArgument argument;
    std::string text;
    std::int32_t integer;
    float real;
};

TEST(ScriptArgument, ViewsOfEveryKind)
{
    const ViewCase cases[] = {
        { "text 12abc", ScriptArgument::fromText("12abc"), "12abc", 12, 12.0f },
        { "text abc", ScriptArgument::fromText("abc"), "abc", 0, 0.0f },
        { "text -3.7", ScriptArgument::fromText("-3.7"), "-3.7", -3, -3.7f },
        { "empty text", ScriptArgument::fromText(""), "", 0, 0.0f },
        { "text with leading blanks", ScriptArgument::fromText("  \t42x"), "  \t42x", 42, 42.0f },
        { "text past the 32-bit range", ScriptArgument::fromText("99999999999"), "99999999999", INT32_MAX,
            99999999999.0f },
        { "float 2.9", ScriptArgument::fromReal(2.9f), "", 2, 2.9f },
        { "float -2.9", ScriptArgument::fromReal(-2.9f), "", -2, -2.9f },
        { "integer 2^24 + 1", ScriptArgument::fromInteger(16777217), "", 16777217, 16777216.0f },
        { "integer -7", ScriptArgument::fromInteger(-7), "", -7, -7.0f },
        { "float beyond the integer range", ScriptArgument::fromReal(3.0e9f), "", INT32_MIN, 3.0e9f },
    };
    for (const ViewCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.argument.text(), c.text);
        EXPECT_EQ(c.argument.integer(), c.integer);
        EXPECT_FLOAT_EQ(c.argument.real(), c.real);
    }
    EXPECT_EQ(ScriptArgument::fromReal(NAN).integer(), INT32_MIN);
}

TEST(ScriptArgument, RealViewIgnoresTheProcessLocale)
{
    // The settings dialog's toolkit may switch to a locale with a decimal comma.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma installed";
    float real = ScriptArgument::fromText("2.5").real();
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_FLOAT_EQ(real, 2.5f);
}

TEST(ParseArguments, NumericViewsOfATextStopAtItsEnd)
{
    // A one-character text "5" followed by a text of 50 bytes, whose tag byte is the
    // character '2': the first argument still reads as 5, not 52.
    std::vector<std::uint8_t> bytes = { 1, '5', 50 };
    bytes.insert(bytes.end(), 50, 'x');
    ScriptArgumentList arguments = parseArguments(bytes);
    ASSERT_EQ(arguments.size(), 2u);
    EXPECT_EQ(arguments[0].text(), "5");
    EXPECT_EQ(arguments[0].integer(), 5);
    EXPECT_FLOAT_EQ(arguments[0].real(), 5.0f);
    EXPECT_EQ(arguments[1].text(), std::string(50, 'x'));
}

TEST(ParseArguments, ValueCutShortBecomesEmptyAndItsBytesAreReadAsTags)
{
    // A float tag with 3 bytes left: an empty argument, then the three bytes as tags:
    // 0 (an empty text), 3 with one byte after it (cut short: empty), 0 (empty text).
    std::vector<std::uint8_t> bytes = { 255, 7, 0, 0, 0, 254, 0, 3, 0 };
    ScriptArgumentList arguments = parseArguments(bytes);
    ASSERT_EQ(arguments.size(), 5u);
    EXPECT_EQ(arguments[0].integer(), 7);
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(arguments[i].text(), "");
        EXPECT_EQ(arguments[i].integer(), 0);
        EXPECT_EQ(arguments[i].real(), 0.0f);
    }
}

TEST(ParseArguments, LittleEndianNumbers)
{
    ScriptBytes script;
    script.record(8, 0).integer(-2).real(0.5f).integer(0x01020304);
    std::vector<std::uint8_t> body = script.currentBody();
    ScriptArgumentList arguments = parseArguments(std::span(body).subspan(5));
    ASSERT_EQ(arguments.size(), 3u);
    EXPECT_EQ(arguments[0].integer(), -2);
    EXPECT_EQ(arguments[1].real(), 0.5f);
    EXPECT_EQ(arguments[2].integer(), 0x01020304);
}
}
