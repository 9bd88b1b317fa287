// Choosing the settings at start-up: the dialog's window module, or the remembered settings.
#include "app/SettingsChoice.h"

#include "app/SettingsDialog.h"
#include "music/MusicPlayer.h"
#include "platform/DebugOutput.h"
#include "platform/EmbeddedModule.h"
#include "platform/Module.h"

namespace {

// Without a window the only message (no valid modes) ends the program instead.
class NoMessages final : public SettingsDialogMessages {
public:
    void showMessage(const char*, const char*) override { }
};

// Shows the dialog through the window module; settingsWindowUnavailable, with the
// reason in `why`, when the module cannot show it.
int runWindow(EmbeddedModule& windowModule, SettingsDialog& dialog, std::string& why)
{
    // The module stays loaded: a toolkit that has started cannot be unloaded safely.
    HMODULE module = windowModule.load(why);
    if (!module)
        return settingsWindowUnavailable;
    auto* run = reinterpret_cast<RunSettingsWindow*>(GetProcAddress(module, settingsWindowEntryName));
    if (!run) {
        why = windowModule.name() + " lacks " + settingsWindowEntryName;
        return settingsWindowUnavailable;
    }
    const int result = run(settingsWindowInterface, &dialog);
    if (result != settingsWindowGo && result != settingsWindowExit) {
        why = windowModule.name() + " could not show its window";
        return settingsWindowUnavailable;
    }
    return result;
}

}

SettingsChooser chooseSettings(MusicPlayer& music, SettingsSource source)
{
    return [&music, source = std::move(source)](IDirect3D8& direct3d, DisplaySettings& settings) {
        std::vector<std::string> devices;
        music.listDevices(devices);
        if (source.windowModule) {
            SettingsDialog dialog(direct3d, settings, devices, source.store);
            std::string why;
            const int result = runWindow(*source.windowModule, dialog, why);
            if (result == settingsWindowGo) {
                music.setSoundDevice(dialog.soundDevice());
                return true;
            }
            if (result == settingsWindowExit)
                return false;
            writeNotice("Moonquarry: No settings dialog (" + why + "); using the remembered settings\r\n");
        }
        SettingsDialog remembered(direct3d, settings, std::move(devices), source.store);
        NoMessages quiet;
        remembered.open(quiet);
        if (!remembered.goEnabled())
            throw SettingsDialog::noValidModesText;
        music.setSoundDevice(remembered.soundDevice());
        return true;
    };
}
