// Entry point of the player: options, then the demo.
#include "app/Application.h"
#include "app/CommandLine.h"
#include "app/SettingsDialogControls.h"
#include "platform/EmbeddedModule.h"

#include <cstdio>
#include <cstdlib>
#include <span>

#if MOONQUARRY_SETTINGS_WINDOW_EMBEDDED
// The settings dialog's window module, assembled into the player (src/app/gtk/SettingsWindowModule.S).
extern "C" const unsigned char moonquarrySettingsWindowModule[];
// Only its address matters: it is the position one past the module's last byte, and so ends the
// span below.
extern "C" const unsigned char moonquarrySettingsWindowModuleEnd[];
#endif

namespace {

// The span views the bytes inside the player's own image and copies nothing; without an embedded
// module it is empty.
std::span<const unsigned char> settingsWindowBytes()
{
#if MOONQUARRY_SETTINGS_WINDOW_EMBEDDED
    return { moonquarrySettingsWindowModule, moonquarrySettingsWindowModuleEnd };
#else
    return {};
#endif
}

}

int main(int argc, char** argv)
{
    CommandLine options;
    try {
        options = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
        applyEnvironment(options, [](const char* name) { return std::getenv(name); });
    } catch (const std::string& message) {
        // Bad input arrives as a thrown std::string and ends the run with status 2, before help or
        // version is looked at.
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
    // Constructed before the player runs and destroyed only after runPlayer has returned.
    EmbeddedModule settingsWindow(settingsWindowModuleName, settingsWindowBytes());
    return runPlayer(options, settingsWindow);
}
