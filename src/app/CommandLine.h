// The player's command-line options. With none, the player behaves as the
// original program: settings, full screen, the demo appended to the program.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct CommandLine {
    bool help = false;
    bool version = false;
    bool windowed = false;
    unsigned windowWidth = 0;
    unsigned windowHeight = 0;
    bool noDialog = false;
    bool headless = false;
    bool verbose = false;
    int simulateDeviceLoss = 0;
    std::string dataFile;
    std::string capture;
    int fps = 60;
    unsigned width = 0;
    unsigned height = 0;
    std::string screenshot;
    std::int32_t screenshotAt = 0;
    bool benchmark = false;
    // A project folder played as it is, instead of packed data.
    std::string project;
    std::vector<std::string> extraFolders;
    std::string musicFile;
    bool watch = false;
    // The part of the demo to play (a capture's or benchmark's part).
    std::optional<std::int32_t> startMs;
    std::optional<std::int32_t> endMs;
};

// Parses the arguments after the program name; throws std::string with a message
// naming the option on a mistake.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

// The environment variable that asks for what --verbose does, when it is set to
// anything but nothing or "0".
inline constexpr const char* verboseVariable = "MOONQUARRY_VERBOSE";

// Adds what the environment asks for to the parsed options; `variable` reads one
// (std::getenv).
void applyEnvironment(CommandLine& line, const std::function<const char*(const char*)>& variable);

const char* commandLineHelp();
