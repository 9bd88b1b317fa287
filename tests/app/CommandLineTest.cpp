// The player's options: accepted forms and the messages for mistakes.
#include "app/CommandLine.h"

#include <gtest/gtest.h>

// Parsing no arguments at all must succeed. A default-made result already describes a plain run,
// with both flags off, no data file and a device-loss count of 0, so a new option needs a default
// that keeps this state.
TEST(CommandLineTest, NoOptionsMeansThePlainPlayer)
{
    const CommandLine line = parseCommandLine({});
    EXPECT_FALSE(line.windowed);
    EXPECT_FALSE(line.headless);
    EXPECT_TRUE(line.dataFile.empty());
    EXPECT_EQ(line.simulateDeviceLoss, 0);
}

// Both ways of giving a value are mixed in one list: --windowed carries its size behind '=', while
// --fps and --data take the next argument. Flags without a value stand between them, so a parser
// that took one argument too many or too few would upset the fields checked below.
TEST(CommandLineTest, ParsesEveryOption)
{
    // The three ways of making pictures frame by frame exclude each other: the
    // screenshot and the benchmark are parsed apart.
    const CommandLine line = parseCommandLine(
        { "--windowed=800x600", "--no-dialog", "--headless", "--verbose", "--simulate-device-loss", "30",
            "--data", "demo.dat", "--capture", "out.mp4", "--fps", "30", "--size", "1280x720" });
    EXPECT_TRUE(line.windowed);
    EXPECT_EQ(line.windowWidth, 800u);
    EXPECT_EQ(line.windowHeight, 600u);
    EXPECT_TRUE(line.noDialog);
    EXPECT_TRUE(line.headless);
    EXPECT_TRUE(line.verbose);
    EXPECT_EQ(line.simulateDeviceLoss, 30);
    EXPECT_EQ(line.dataFile, "demo.dat");
    EXPECT_EQ(line.capture, "out.mp4");
    EXPECT_EQ(line.fps, 30);
    EXPECT_EQ(line.width, 1280u);
    EXPECT_EQ(line.height, 720u);
    const CommandLine shot = parseCommandLine({ "--screenshot", "a.png", "--at", "1500" });
    EXPECT_EQ(shot.screenshot, "a.png");
    EXPECT_EQ(shot.screenshotAt, 1500);
    EXPECT_TRUE(parseCommandLine({ "--benchmark" }).benchmark);
}

TEST(CommandLineTest, MistakesNameTheOption)
{
    // The rows fail for different reasons: an unknown name, a missing value, a size with one half
    // absent or zero, a rate of 0, letters after a number, a negative time, and a device-loss
    // count of 1, although 30 is accepted above.
    const std::vector<std::vector<std::string>> cases = {
        { "--frobnicate" },
        { "--data" },
        { "--windowed=800" },
        { "--windowed=0x600" },
        { "--size", "12x" },
        { "--fps", "0" },
        { "--fps", "12abc" },
        { "--at", "-5" },
        { "--simulate-device-loss", "1" },
    };
    for (const auto& arguments : cases) {
        try {
            parseCommandLine(arguments);
            // Reached only when nothing was thrown. ADD_FAILURE records the mistake and lets the
            // loop go on, so one run reports each row that was wrongly accepted.
            ADD_FAILURE() << "accepted " << arguments[0];
        } catch (const std::string& message) {
            // The message need only contain the option's name, without its value: "--windowed=800"
            // is cut to "--windowed". Where there is no '=', find gives npos and substr keeps the
            // whole argument.
            EXPECT_NE(message.find(arguments[0].substr(0, arguments[0].find('='))), std::string::npos)
                << message;
        }
    }
}

TEST(CommandLineTest, ProjectAndPartOptions)
{
    const CommandLine line = parseCommandLine({ "--project", "demo/sample", "--extra", "art", "--extra",
        "scenes", "--music", "song.ogg", "--watch", "--start", "1:02.500", "--end", "90000" });
    EXPECT_EQ(line.project, "demo/sample");
    // A repeated --extra adds to the list instead of replacing the earlier folder, and the order
    // given is kept.
    EXPECT_EQ(line.extraFolders, (std::vector<std::string> { "art", "scenes" }));
    EXPECT_EQ(line.musicFile, "song.ogg");
    EXPECT_TRUE(line.watch);
    // Times may be written as minutes and seconds or as plain milliseconds: 1:02.500 is 60000 +
    // 2000 + 500 = 62500, while 90000 below is taken as it stands.
    EXPECT_EQ(line.startMs, 62500);
    EXPECT_EQ(line.endMs, 90000);

    // A screenshot's time may be given as the start.
    EXPECT_EQ(parseCommandLine({ "--screenshot", "a.png", "--start", "0:09.000" }).screenshotAt, 9000);
    // An absent start is kept apart from a start at 0, so callers must test for a value before
    // reading it.
    EXPECT_FALSE(parseCommandLine({}).startMs.has_value());
}

TEST(CommandLineTest, ProjectAndPartMistakes)
{
    // Here `words` is just a fragment that must occur in the message. The rows cover seconds above
    // 59 (1:75.000), a part of no length (start and end both 5000), options that need --project,
    // and pairs that contradict each other.
    const struct {
        std::vector<std::string> arguments;
        const char* words;
    } cases[] = {
        { { "--start", "-1000" }, "--start" },
        { { "--start", "1:75.000" }, "--start" },
        { { "--end", "soon" }, "--end" },
        { { "--start", "5000", "--end", "5000" }, "--end must come after --start" },
        { { "--watch" }, "--project" },
        { { "--extra", "art" }, "--project" },
        { { "--project", "p", "--data", "d.dat" }, "two demos" },
        { { "--screenshot", "a.png", "--at", "10", "--start", "20" }, "give one" },
        { { "--screenshot", "a.png", "--end", "20" }, "--end" },
        { { "--project", "" }, "Option --project needs a file name" },
        { { "--project", "p", "--music", "" }, "Option --music needs a file name" },
    };
    for (const auto& c : cases) {
        try {
            parseCommandLine(c.arguments);
            ADD_FAILURE() << "accepted " << c.arguments[0];
        } catch (const std::string& message) {
            EXPECT_NE(message.find(c.words), std::string::npos) << message;
        }
    }
}

// Options that would be ignored are refused, naming them.
TEST(CommandLineTest, OptionsThatWouldBeIgnoredAreRefused)
{
    // Unlike the tables above, these rows hold the whole message, so any change of wording must be
    // made here too. The two option names come in a fixed order: --capture given before
    // --screenshot is still reported as "--screenshot and --capture".
    const struct {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        { { "--at", "500" }, "Option --at needs --screenshot" },
        { { "--at", "500", "--capture", "out.mp4" }, "Option --at needs --screenshot" },
        { { "--screenshot", "a.png", "--capture", "out.mp4" },
            "Options --screenshot and --capture cannot be used together" },
        { { "--capture", "out", "--screenshot", "a.png", "--at", "5" },
            "Options --screenshot and --capture cannot be used together" },
        { { "--benchmark", "--screenshot", "a.png" },
            "Options --screenshot and --benchmark cannot be used together" },
        { { "--capture", "out.mp4", "--benchmark" },
            "Options --capture and --benchmark cannot be used together" },
        { { "--screenshot", "" }, "Option --screenshot needs a file name" },
        { { "--capture", "" }, "Option --capture needs a file name" },
        { { "--data", "" }, "Option --data needs a file name" },
    };
    for (const auto& c : cases) {
        try {
            parseCommandLine(c.arguments);
            ADD_FAILURE() << "accepted " << c.message;
        } catch (const std::string& message) {
            EXPECT_EQ(message, c.message);
        }
    }
}

TEST(CommandLineTest, TheEnvironmentCanAskForTheDebugLines)
{
    // An empty value and "0" count as off, just like a variable that is not set; "1" and "yes"
    // both turn the debug lines on.
    const struct {
        const char* value; // of MOONQUARRY_VERBOSE; null: not set
        bool verbose;
    } cases[] = { { nullptr, false }, { "", false }, { "0", false }, { "1", true }, { "yes", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(not set)");
        CommandLine line = parseCommandLine({ "--headless" });
        // The lookup is passed in, so the result does not depend on the real environment of the
        // test run. It answers null for other names, and compares the text of the name, not its
        // address.
        applyEnvironment(line,
            [&](const char* name) { return std::string(name) == "MOONQUARRY_VERBOSE" ? c.value : nullptr; });
        EXPECT_EQ(line.verbose, c.verbose);
    }
    // The option holds whatever the environment says.
    CommandLine line = parseCommandLine({ "--verbose" });
    // The environment is applied after parsing and may add verbosity but not take it away: "0"
    // does not undo --verbose.
    applyEnvironment(line, [](const char*) -> const char* { return "0"; });
    EXPECT_TRUE(line.verbose);
    EXPECT_NE(std::string(commandLineHelp()).find("MOONQUARRY_VERBOSE"), std::string::npos);
}
