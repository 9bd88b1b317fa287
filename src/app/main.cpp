// Entry point of the player: options, then the demo.
#include "app/Application.h"
#include "app/CommandLine.h"

#include <cstdio>

int main(int argc, char** argv)
{
    CommandLine options;
    try {
        options = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::string& message) {
        std::fprintf(stderr, "moonquarry: %s\n", message.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(commandLineHelp(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("moonquarry %s\n", MOONQUARRY_VERSION);
        return 0;
    }
    return runPlayer(options);
}
