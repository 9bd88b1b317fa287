// The timeline's text form: what it compiles to, its errors, and byte-exact round
// trips from any script file.
#include "ScriptBytes.h"

#include "gpu/ResourceText.h"
#include "script/ScriptCommand.h"
#include "script/ScriptText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace {
using Bytes = std::vector<std::uint8_t>;

// Every binary script used in these tests decompiles to text that compiles back to
// the same bytes, and that text is stable under another round.
void expectRoundTrip(const Bytes& bytes)
{
    std::string text = decompileScriptText(bytes);
    Bytes again;
    try {
        again = compileScriptText(text);
    } catch (const TextSourceError& error) {
        // FAIL returns from this helper alone, so a calling loop goes on with its next script. It
        // also requires the helper to return void.
        FAIL() << error.what() << "\n" << text;
    }
    EXPECT_EQ(again, bytes) << text;
    // Checked as well as the bytes, because two different texts can compile to the same bytes.
    EXPECT_EQ(decompileScriptText(again), text);
}

TEST(ScriptText, CompilesCommandsToTheirRecords)
{
    // Times may be plain milliseconds or minutes and seconds, and the sign counts even when the
    // minutes are 0: -0:00.010 is -10. show and hide append a 1 or a 0 after the slot, while
    // visible writes the same record type with its arguments just as given.
    const char* text = R"(# a comment line
0:01.500  start Image lead=250 duration=0:02.000 target=1 slot=3 "logo.png"  # trailing comment
2000      start Fade lead=0 duration=1000 target=0 slot=0 0xFF102030 on
-0:00.010 show 7
12        hide 2
13        clear 4 off
14        retarget 1 2
15        param 1 -5 6
16        visible 1 2.5 "a\"b\\c\x00"
17        type -3 1.0e2 real(0x7FC00000)
18        show 3 raw 01 02
19        hide 4 raw ff
)";
    ScriptBytes expected;
    expected.record(2, 1500).text("Image").integer(250).integer(2000).integer(1).integer(3).text("logo.png");
    expected.record(2, 2000)
        .text("Fade")
        .integer(0)
        .integer(1000)
        .integer(0)
        .integer(0)
        .integer(static_cast<std::int32_t>(0xFF102030u))
        .integer(1);
    expected.record(3, -10).integer(7).integer(1);
    expected.record(3, 12).integer(2).integer(0);
    expected.record(4, 13).integer(4).integer(0);
    expected.record(7, 14).integer(1).integer(2);
    expected.record(8, 15).integer(1).integer(-5).integer(6);
    expected.record(3, 16).integer(1).real(2.5f).text(std::string("a\"b\\c\0", 6));
    // The second value is spelled out as bytes, tag 254 and then the pattern with its low byte
    // first, because the exact bits of a NaN have to survive.
    expected.record(-3, 17).real(100.0f).raw({ 254, 0x00, 0x00, 0xC0, 0x7F });
    // Raw bytes come after the 1 that show appends, not in place of it.
    expected.record(3, 18).integer(3).integer(1).raw({ 0x01, 0x02 });
    expected.record(3, 19).integer(4).integer(0).raw({ 0xFF });
    EXPECT_EQ(compileScriptText(text), expected.bytes());
}

TEST(ScriptText, StartKeysMayComeInAnyOrderButMustFormAPrefix)
{
    ScriptBytes expected;
    // The record stores values by position: lead, duration, target, slot. The keys are sorted into
    // that order however they were written, and -1 follows as the effect's own argument.
    expected.record(2, 0).text("Frame").integer(1).integer(2).integer(3).integer(4).integer(-1);
    EXPECT_EQ(compileScriptText("0 start Frame slot=4 target=3 lead=1 duration=2 -1\n"), expected.bytes());
    ScriptBytes partial;
    // Keys can be left off only from the end, since a record has no way to mark a gap: slot=
    // without duration= has no place to go.
    partial.record(2, 0).text("Frame").integer(1).integer(2);
    EXPECT_EQ(compileScriptText("0 start Frame duration=2 lead=1\n"), partial.bytes());
}

TEST(ScriptText, ErrorsNameTheLineAndTheMistake)
{
    struct Case {
        const char* text;
        int line;
        const char* words;
    } cases[] = {
        { "0 start Image lead=0\n\n0 strat Image\n", 3, "unknown command \"strat\"" },
        { "1:75.000 show 1\n", 1, "bad time" },
        { "x show 1\n", 1, "bad time" },
        { "0 show\n", 1, "one slot number" },
        { "0 show 1 2\n", 1, "one slot number" },
        { "0 hide raw 01\n", 1, "one slot number" },
        { "0 show 1 raw\n", 1, "raw without hex bytes" },
        { "0 param 1 abc\n", 1, "\"abc\" is not a value" },
        { "0 param 1 \"abc\n", 1, "closing" },
        { "0 param 1 \"\\q\"\n", 1, "unknown escape" },
        { "0 start Image lead=0 slot=1\n", 1, "slot= needs duration=" },
        { "0 start Image lead=0 duration=1 \"x\"\n", 1, "own arguments need" },
        { "0 start Image lead=0 lead=1\n", 1, "lead= given twice" },
        { "0 start Image speed=1\n", 1, "not speed=" },
        { "0 param 1 2147483648\n", 1, "not a value" },
        { "0 param 1 1e39\n", 1, "too large" },
        { "0 type 300\n", 1, "does not fit" },
        { "0 param 1 raw 0g\n", 1, "hex bytes" },
        { "tail 00\n0 show 1\n", 2, "nothing may follow" },
        { "99999:00.000 show 1\n", 1, "bad time" },
        { "35791:23.648 show 1\n", 1, "outside the 32-bit" },
        { "bar 2000\n0 show 1\nbar 1000\n", 3, "given twice" },
        { "bar 0\n", 1, "longer than 0" },
        { "bar\n", 1, "one time" },
        { "bar 1000 2000\n", 1, "one time" },
        { "bar \"1000\"\n", 1, "one time" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            compileScriptText(c.text);
            ADD_FAILURE() << "no error";
        } catch (const TextSourceError& error) {
            EXPECT_EQ(error.line(), c.line);
            EXPECT_NE(std::string(error.what()).find(c.words), std::string::npos) << error.what();
            // Searching backwards from position 0 can match only at the very start, so this tests
            // for the prefix.
            EXPECT_EQ(std::string(error.what()).rfind("line " + std::to_string(c.line) + ": ", 0), 0u);
        }
    }
    // A text's length is also its tag byte. A length of 254 would be read back as the tag of a
    // float, so 253 is the longest text that can be written.
    std::string longText = "0 param 1 \"" + std::string(254, 'a') + "\"\n";
    EXPECT_THROW(compileScriptText(longText), TextSourceError);
    EXPECT_NO_THROW(compileScriptText("0 param 1 \"" + std::string(253, 'a') + "\"\n"));
}

TEST(ScriptText, OutlineGivesEachRecordItsLineAndTheBarLength)
{
    const char* text = "# the timeline\n"
                       "\n"
                       "0  start Fade lead=0 duration=1000 target=0 slot=0 0x000000 on\n"
                       "bar 0:01.500   # not a record\n"
                       "500  hide 0\n"
                       "body 01 02\n"
                       "tail ff\n";
    ScriptTextOutline outline;
    const Bytes bytes = compileScriptText(text, &outline);
    // Lines count from 1, with comments and blank lines included. A body line is a record and gets
    // an entry; bar and tail lines get none.
    EXPECT_EQ(outline.recordLines, (std::vector<int> { 3, 5, 6 }));
    EXPECT_EQ(outline.barMs, 1500);
    // The bar line adds no bytes: the text without it compiles to the same file.
    std::string withoutBar = text;
    // Cuts from the word bar up to and including its newline; the + 1 takes the newline, so no
    // empty line is left behind.
    withoutBar.erase(withoutBar.find("bar "), withoutBar.find('\n', withoutBar.find("bar ")) - withoutBar.find("bar ") + 1);
    EXPECT_EQ(compileScriptText(withoutBar), bytes);

    ScriptTextOutline none;
    compileScriptText("0 show 1\n", &none);
    // Without a bar line the length is absent rather than 0, and the compiler rejects "bar 0", so
    // the two cannot be confused.
    EXPECT_FALSE(none.barMs.has_value());
    EXPECT_EQ(none.recordLines, (std::vector<int> { 1 }));
}

TEST(ScriptText, TimesAndLiterals)
{
    // Digits after the point are a decimal fraction and not a count of milliseconds: .5 is 500 and
    // .05 is 50. The last two entries are the limits of the range; the negative one has a
    // magnitude that does not fit in a positive 32-bit integer, so it cannot be parsed as a
    // positive value and then negated in that type.
    struct Case {
        const char* word;
        std::int32_t ms;
    } times[] = { { "0", 0 }, { "1500", 1500 }, { "0:01.5", 1500 }, { "0:01.05", 1050 },
        { "1:02.003", 62003 }, { "-0:00.500", -500 }, { "2:00", 120000 }, { "35791:23.647", INT32_MAX },
        { "-35791:23.648", INT32_MIN } };
    for (const Case& c : times) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(parseTime(c.word, 1), c.ms);
        EXPECT_EQ(parseTime(formatTime(c.ms), 1), c.ms);
    }
    // These are values that a short decimal form easily loses: negative zero, the smallest
    // subnormal and the largest finite float. 16777217 is not a float and is rounded to 16777216
    // before the test begins.
    const float reals[] = { 0.1f, -0.0f, 1.0f / 3.0f, 1e-45f, 3.4028235e38f, 16777217.0f, -2.5f };
    for (float real : reals) {
        TextToken token;
        token.text = formatReal(real);
        TextValue value = parseLiteral(token, 1);
        // A whole number must still be written so that it reads back as a float; as an integer it
        // would get another tag in the file.
        ASSERT_EQ(value.kind, TextValue::Kind::real) << token.text;
        // Bits are compared because == treats -0.0 and 0.0 as equal.
        EXPECT_EQ(std::memcmp(&value.real, &real, 4), 0) << token.text;
    }
}

TEST(ScriptText, DecompilesToReadableCommands)
{
    ScriptBytes script;
    script.record(2, 61500)
        .text("Fade")
        .integer(0)
        .integer(1000)
        .integer(0)
        .integer(1)
        .integer(0x00112233)
        .integer(1);
    script.record(3, 62000).integer(1).integer(0);
    script.record(4, 62000).integer(2).integer(1);
    std::string text = decompileScriptText(script.bytes());
    // The last argument of the start stays a plain 1, while clear spells its 1 as on. Both forms
    // compile to the same integer, so this choice affects how the text reads and not the bytes.
    EXPECT_NE(text.find("1:01.500  start Fade lead=0 duration=1000 target=0 slot=1 0x00112233 1\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("1:02.000  hide 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("1:02.000  clear 2 on\n"), std::string::npos) << text;
}

TEST(ScriptText, RoundTripsEveryKindOfRecord)
{
    // The lists mix well-formed records with ones that the readable commands cannot express; those
    // need another spelling that keeps their bytes.
    std::vector<Bytes> scripts;
    {
        ScriptBytes s;
        s.record(2, 0).text("Image").integer(0).integer(5000).integer(1).integer(2).text("<Target 1>");
        s.record(2, 10).text("Scene").integer(100).integer(2000).integer(0).integer(7).text("city").integer(
            1);
        s.record(2, 20).real(1.5f).integer(0); // name that is not a text
        s.record(2, 30).text("12").real(0.5f).text("x").integer(0).integer(0); // typed oddly
        s.record(2, 40).text("raw").integer(1); // a name that is a keyword
        s.record(2, 50); // no arguments
        // Tag 254 calls for four bytes and only two follow.
        s.record(2, 60).text("Image").integer(0).raw({ 254, 1, 2 }); // cut-short value
        s.record(2, 70).text("on off").integer(0).integer(1).integer(2).integer(3).text("").text(
            std::string("\xff\n\t\x01", 4));
        scripts.push_back(s.bytes());
    }
    {
        ScriptBytes s;
        s.record(3, -1).integer(0).integer(1);
        // show compiles to a 1, so a 2 here must not be written as show, even though the player
        // treats both as visible.
        s.record(3, 1).integer(0).integer(2);
        s.record(3, 2).integer(0).integer(1).integer(9);
        s.record(3, 3).text("1").integer(1);
        s.record(3, 4).integer(0).integer(0).raw({ 7 });
        s.record(4, 5).integer(1).integer(1);
        s.record(4, 6).real(1.0f);
        s.record(7, 7).integer(1).integer(2);
        s.record(8, 8).integer(1).integer(2).integer(3).real(std::numeric_limits<float>::infinity());
        for (int type : { -128, -1, 0, 1, 5, 6, 9, 127 })
            s.record(type, type * 1000).integer(type).text("skip");
        // These three bodies are shorter than the five bytes of a type and time, so they cannot be
        // written as a timed command.
        s.body({});
        s.body({ 2 });
        s.body({ 2, 0, 0, 0 });
        s.record(5, INT32_MIN).raw({ 255, 1, 2 });
        // The byte 200 announces a text of 200 bytes, with none behind it.
        s.record(8, INT32_MAX).raw({ 200 });
        scripts.push_back(s.bytes());
    }
    {
        ScriptBytes s;
        s.record(3, 0).integer(1).integer(1);
        Bytes bytes = s.bytes();
        // The list takes a copy, so the bytes added below build the next case and leave this one
        // as it is.
        scripts.push_back(bytes);
        bytes.push_back(9); // a length field cut short
        scripts.push_back(bytes);
        // Together with the 9 already there this makes a length of 9 followed by a single byte, 3.
        bytes.insert(bytes.end(), { 0, 0, 0, 3 }); // a length past the end
        scripts.push_back(bytes);
    }
    // An empty file has to come back empty.
    scripts.push_back({});
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        SCOPED_TRACE(i);
        expectRoundTrip(scripts[i]);
    }
}

TEST(ScriptText, RoundTripsArbitraryBytes)
{
    // Whatever the bytes, decompiling and compiling gives them back.
    std::uint32_t state = 12345;
    auto next = [&] {
        // Unsigned arithmetic wraps, and the fixed start makes every run produce the same bytes,
        // so a failing round can be repeated. The upper bits are used because the low bits of such
        // a generator repeat quickly.
        state = state * 1103515245u + 12345u;
        return static_cast<std::uint8_t>(state >> 16);
    };
    for (int round = 0; round < 200; ++round) {
        ScriptBytes s;
        int records = next() % 6;
        for (int r = 0; r < records; ++r) {
            Bytes body(next() % 40);
            // About a third of the bytes are the tags 254 and 255 and the others are 0 to 11,
            // which read as short text lengths. Evenly spread bytes would seldom form such
            // arguments.
            for (auto& b : body)
                b = next() % 3 == 0 ? (next() % 2 ? 254 : 255) : next() % 12;
            s.body(body);
        }
        Bytes bytes = s.bytes();
        // At most three bytes are added, too few for a length field, so they are left over as a
        // tail.
        for (int extra = next() % 4; extra > 0; --extra)
            bytes.push_back(next());
        SCOPED_TRACE(round);
        expectRoundTrip(bytes);
    }
}

TEST(ResourceText, TargetsCompileAndRoundTrip)
{
    // The bytes go by position: letterbox, shadow, then targets 1 to 4. Target 2 is not named and
    // becomes 0, and the output stops after the last setting given.
    EXPECT_EQ(compileTargetsText("letterbox on\nshadow 1024\ntarget 1 512\ntarget 3 128\n"),
        (Bytes { 2, 1, 3, 0, 1 }));
    EXPECT_EQ(compileTargetsText("target 4 screen\n"), (Bytes { 0, 0, 0, 0, 0, 5 }));
    // Extra bytes begin behind all six settings, so the unnamed ones are filled with zeros first.
    EXPECT_EQ(compileTargetsText("target 2 type 9\nextra 01 02\n"), (Bytes { 0, 0, 0, 9, 0, 0, 1, 2 }));
    EXPECT_EQ(compileTargetsText("# nothing\n"), Bytes {});
    // Several of these differ in length alone or end in zeros, so the text has to keep the length
    // as well as the values.
    for (Bytes bytes : { Bytes {}, Bytes { 0 }, Bytes { 0, 1 }, Bytes { 2, 0, 3, 0, 1 },
             Bytes { 7, 9, 1, 2, 3, 4 }, Bytes { 0, 1, 5, 6, 200, 0, 0xAA, 0xBB } }) {
        std::string text = decompileTargetsText(bytes);
        EXPECT_EQ(compileTargetsText(text), bytes) << text;
    }
    for (const char* bad : { "target 5 512\n", "target 1 300\n", "shadow 2048\n",
             "letterbox on\nletterbox off\n", "frobnicate\n" })
        EXPECT_THROW(compileTargetsText(bad), TextSourceError) << bad;
}

TEST(ResourceText, TexturesCompileAndRoundTrip)
{
    // An entry is a two-byte name length, the name, a mip byte, a four-byte key with its low byte
    // first, the alpha reference and the format. The first entry shows the defaults: mip 1, key 0,
    // alpha reference 0, format 3.
    Bytes expected = { 5, 0, 'a', '.', 'p', 'n', 'g', 1, 0, 0, 0, 0, 0, 3, 3, 0, 'b', 'u', 'm', 0, 0x33, 0x22,
        0x11, 0xFF, 128, 2 };
    EXPECT_EQ(
        compileTexturesText("texture a.png\ntexture \"bum\" nomip key=0xFF112233 alpharef=128 format=v8u8\n"),
        expected);
    // The third input has a mip byte of 7, neither on nor off, and a format with no name; the last
    // two stop inside an entry.
    for (Bytes bytes : { Bytes {}, expected, Bytes { 1, 0, 'x', 7, 1, 2, 3, 4, 5, 9 }, Bytes { 1, 0, 'x', 7 },
             Bytes { 9 } }) {
        std::string text = decompileTexturesText(bytes);
        EXPECT_EQ(compileTexturesText(text), bytes) << text;
    }
    for (const char* bad : { "texture\n", "texture a mip mip\n", "texture a format=dxt5\n",
             "texture a alpharef=256\n", "image a\n" })
        EXPECT_THROW(compileTexturesText(bad), TextSourceError) << bad;
}

TEST(ResourceText, AnUnknownTextureFormatListsTheKnownOnes)
{
    // Codes the names do not cover stay writable as numbers.
    EXPECT_EQ(compileTexturesText("texture a format=7\n").back(), 7);
    EXPECT_EQ(compileTexturesText("texture a format=0x10\n").back(), 16);
    const std::string known = "(known: dxt1, dxt3, v8u8, argb, or a code from 0 to 255)";
    const struct {
        const char* text;
        std::string message;
    } cases[] = {
        { "texture a format=dxt9\n", "unknown format \"dxt9\" " + known },
        { "texture a format=\"dxt1\"\n", "write the format dxt1 without quotes" },
        { "texture a format=300\n", "format 300 does not fit in a byte (0..255)" },
    };
    for (const auto& c : cases) {
        try {
            compileTexturesText(c.text);
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const TextSourceError& error) {
            // message() is the bare text, without the "line N: " that what() puts in front, so it
            // can be compared whole.
            EXPECT_EQ(error.message(), c.message);
            EXPECT_EQ(error.line(), 1) << c.text;
        }
    }
}
}
