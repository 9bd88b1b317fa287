// Parsing the player's options.
#include "app/CommandLine.h"

#include "script/TextSource.h"

#include <charconv>
#include <string_view>

namespace {

// Reads "WxH" in decimal, with both sides from 1 to 16384 and nothing before, between or after
// them. "640x480" splits at index 3 into 640 and 480, while "640x", "0x480" and "640x480p" fail.
// The outputs may already be changed when it returns false, so they count only after true.
bool parseSize(const std::string& text, unsigned& width, unsigned& height)
{
    const auto x = text.find('x');
    if (x == std::string::npos)
        return false;
    const char* begin = text.data();
    const char* end = begin + text.size();
    // from_chars stops at the first character it cannot use and still reports success. Comparing
    // each end pointer is what rejects "64a0x480", where the width would otherwise read as 64.
    auto first = std::from_chars(begin, begin + x, width);
    auto second = std::from_chars(begin + x + 1, end, height);
    return first.ec == std::errc() && first.ptr == begin + x && second.ec == std::errc() && second.ptr == end
        && width > 0 && height > 0 && width <= 16384 && height <= 16384;
}

// A time as the timeline text writes it: milliseconds or m:ss.mmm, not negative.
bool parseDemoTime(const std::string& text, std::optional<std::int32_t>& time)
{
    try {
        time = parseTime(text, 0);
    } catch (const TextSourceError&) {
        // The parser's own error is dropped here so that the caller can throw a message that names
        // the option and quotes the text.
        return false;
    }
    return *time >= 0;
}

// Options the run would otherwise ignore without a word: a time without a screenshot,
// more than one way of making pictures frame by frame.
void refuseIgnoredOptions(const CommandLine& line, bool atGiven)
{
    // A flag is needed because screenshotAt is 0 by default, so "--at 0" would look the same as no
    // --at at all.
    if (atGiven && line.screenshot.empty())
        throw std::string("Option --at needs --screenshot");
    const std::pair<const char*, bool> modes[] = {
        { "--screenshot", !line.screenshot.empty() },
        { "--capture", !line.capture.empty() },
        { "--benchmark", line.benchmark },
    };
    const char* first = nullptr;
    // Stops at the second mode found. The message follows the order of the table, not of the
    // command line: "--benchmark --capture a.mp4" is reported as --capture and --benchmark.
    for (const auto& [name, given] : modes) {
        if (!given)
            continue;
        if (first)
            throw std::string("Options ") + first + " and " + name + " cannot be used together";
        first = name;
    }
}

// Succeeds only if the whole text is one number that fits T: "60" passes, while "", "60fps" and a
// number too large for T fail. A minus sign is accepted for signed types, so the callers check the
// range themselves.
template <typename T> bool parseNumber(const std::string& text, T& value)
{
    const char* end = text.data() + text.size();
    auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end;
}

// Options that only mean something together.
void checkProjectOptions(const CommandLine& line)
{
    // An empty string stands for "not given" in these checks, which holds because the parser
    // refuses empty file names.
    if (line.project.empty()) {
        if (!line.extraFolders.empty() || !line.musicFile.empty() || line.watch)
            throw std::string("--extra, --music and --watch belong to a project: give it with --project");
    } else if (!line.dataFile.empty()) {
        throw std::string("--project and --data name two demos: give one");
    }
    // Equal times are refused too, since the part would be empty: start 5000 with end 5000 throws.
    // With only one of the two given there is nothing to compare.
    if (line.startMs && line.endMs && *line.endMs <= *line.startMs)
        throw std::string("--end must come after --start");
    if (!line.screenshot.empty() && line.endMs)
        throw std::string("A screenshot shows one time: --end does not go with --screenshot");
}

}

// Walks the arguments once from left to right. A repeated option overwrites its earlier value,
// except --extra, which collects. Rules between options are checked after the loop, so their order
// on the command line does not matter, and they apply even when --help or --version is among them.
CommandLine parseCommandLine(const std::vector<std::string>& arguments)
{
    CommandLine line;
    bool atGiven = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Takes the next argument and moves i onto it, so the loop does not read it again as an
        // option. `argument` stays bound to the option's own element, which keeps the messages
        // right after the move. The value is taken as it stands: "--data --benchmark" names a file
        // called "--benchmark".
        auto value = [&]() -> const std::string& {
            if (i + 1 >= arguments.size())
                throw std::string("Option ") + argument + " needs a value";
            return arguments[++i];
        };
        // Only builds the message; the caller has to throw it.
        auto bad = [&](const std::string& text) {
            return std::string("Invalid value \"") + text + "\" for option " + argument;
        };
        // An empty name must stop here: stored in the options it would read as "not given", and
        // the later checks and the run would pass over it.
        auto fileName = [&]() -> const std::string& {
            const std::string& name = value();
            if (name.empty())
                throw std::string("Option ") + argument + " needs a file name";
            return name;
        };
        if (argument == "--help" || argument == "-h") {
            line.help = true;
        } else if (argument == "--version") {
            line.version = true;
        } else if (argument == "--windowed") {
            line.windowed = true;
        } else if (argument.rfind("--windowed=", 0) == 0) {
            line.windowed = true;
            // 11 is the length of "--windowed=", so "--windowed=800x600" leaves "800x600". Plain
            // --windowed leaves both sizes as they were, 0 by default, which the display takes as
            // "use the mode's size".
            const std::string size = argument.substr(11);
            if (!parseSize(size, line.windowWidth, line.windowHeight))
                throw bad(size);
        } else if (argument == "--no-dialog") {
            line.noDialog = true;
        } else if (argument == "--headless") {
            line.headless = true;
        } else if (argument == "--verbose") {
            line.verbose = true;
        } else if (argument == "--simulate-device-loss") {
            const std::string& text = value();
            // The smallest accepted interval is 2. The default 0, meaning not asked for, cannot be
            // given explicitly.
            if (!parseNumber(text, line.simulateDeviceLoss) || line.simulateDeviceLoss < 2)
                throw bad(text);
        } else if (argument == "--data") {
            line.dataFile = fileName();
        } else if (argument == "--capture") {
            line.capture = fileName();
        } else if (argument == "--fps") {
            const std::string& text = value();
            if (!parseNumber(text, line.fps) || line.fps < 1 || line.fps > 1000)
                throw bad(text);
        } else if (argument == "--size") {
            const std::string& text = value();
            if (!parseSize(text, line.width, line.height))
                throw bad(text);
        } else if (argument == "--screenshot") {
            line.screenshot = fileName();
        } else if (argument == "--at") {
            const std::string& text = value();
            if (!parseNumber(text, line.screenshotAt) || line.screenshotAt < 0)
                throw bad(text);
            // Set only after the value has passed, for the two checks on --at that follow the
            // loop.
            atGiven = true;
        } else if (argument == "--benchmark") {
            line.benchmark = true;
        } else if (argument == "--project") {
            line.project = fileName();
        } else if (argument == "--extra") {
            line.extraFolders.push_back(fileName());
        } else if (argument == "--music") {
            line.musicFile = fileName();
        } else if (argument == "--watch") {
            line.watch = true;
        } else if (argument == "--start" || argument == "--end") {
            const std::string& text = value();
            // The conditional picks the field itself, not a copy, so the time is written straight
            // into startMs or endMs.
            if (!parseDemoTime(text, argument == "--start" ? line.startMs : line.endMs))
                throw bad(text);
        } else {
            throw std::string("Unknown option ") + argument + " (see --help)";
        }
    }
    // The order of these checks decides which message appears when several rules are broken, as
    // the first one to throw ends the parse.
    refuseIgnoredOptions(line, atGiven);
    checkProjectOptions(line);
    if (atGiven && line.startMs)
        throw std::string("--at and --start both give the screenshot's time: give one");
    // --start is a second way to give a screenshot's time: with --screenshot a.png, a start of
    // 1500 ms sets screenshotAt to 1500. The copy is also made when no screenshot was asked for.
    if (line.startMs)
        line.screenshotAt = *line.startMs;
    return line;
}

// Can only switch verbose on. A value of "0" or an empty one leaves --verbose from the command
// line in force, so call it after parsing.
void applyEnvironment(CommandLine& line, const std::function<const char*(const char*)>& variable)
{
    const char* verbose = variable(verboseVariable);
    // The null test has to come first, as an unset variable gives a null pointer. Only the exact
    // text "0" counts as off; "00" or "no" turns the lines on.
    if (verbose && *verbose && std::string_view(verbose) != "0")
        line.verbose = true;
}

// Returns a string literal, which lives as long as the program and must not be freed. The default
// of 60 frames per second is repeated here by hand from CommandLine::fps, so the two have to
// change together.
const char* commandLineHelp()
{
    return "Usage: moonquarry [options]\n"
           "Plays the demo packed into this program (or the data file given with --data).\n"
           "\n"
           "  --windowed[=WxH]          play in a window (of the given size) instead of full screen\n"
           "  --no-dialog               skip the settings: use the remembered ones or the defaults\n"
           "  --headless                render offscreen, without a display\n"
           "  --data FILE               read the demo's data from FILE instead of this program\n"
           "  --capture FILE.mp4|DIR    render every frame and write a video (or numbered PNG frames)\n"
           "  --fps N                   frames per second of a capture (default 60)\n"
           "  --size WxH                picture size of a capture, screenshot or benchmark\n"
           "  --screenshot FILE --at MS write the frame at demo time MS as a PNG file and quit\n"
           "  --benchmark               render as fast as possible and print frame-time statistics\n"
           "  --start TIME              begin at TIME (milliseconds or m:ss.mmm); a screenshot's time\n"
           "  --end TIME                end at TIME (a capture or benchmark of a part)\n"
           "  --project DIR             play the demo project in folder DIR, compiled in memory\n"
           "  --extra DIR               more data files for the project, as its data/ (may be repeated)\n"
           "  --music FILE              the project's music file, when it is not in the folder\n"
           "  --watch                   compile the project again when a file of it is saved, and play on\n"
           "  --simulate-device-loss N  lose the device for a few frames every N frames\n"
           "  --verbose                 print the debug lines (start-up stages, music, the effects'\n"
           "                            problems) and the timings of the start-up stages (and with\n"
           "                            --benchmark, frame times by two seconds of the demo); setting\n"
           "                            MOONQUARRY_VERBOSE=1 in the environment does the same\n"
           "  --version                 print the version and quit\n"
           "  --help                    print this help and quit\n"
           "\n"
           "Keys: Pause freezes the demo and its music, Escape or a mouse click quits. In a window:\n"
           "Left and Right jump a bar back or forward, Home to the start, Space pauses, F1 shows\n"
           "the status line (time, bar, frame rate and the effect in each slot).\n";
}
