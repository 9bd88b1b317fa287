// Where a start-up takes the display settings and the sound device from: the
// settings dialog, whose window is a module carried inside the program, or the
// remembered settings when the dialog is not wanted or cannot be shown.
#pragma once

#include "app/Display.h"
#include "platform/SettingsStore.h"

class EmbeddedModule;
class MusicPlayer;

struct SettingsSource {
    SettingsStore store;
    // The module of the settings dialog's window, outliving the chooser; nullptr: no dialog.
    EmbeddedModule* windowModule = nullptr;
};

// The chooser for Display::open. With a window module that can show the dialog, the
// user chooses ("&Exit" ends the program quietly); otherwise the remembered settings
// are snapped onto the valid modes, and one line says why the dialog was not shown when
// it was wanted. The sound device goes to `music`. Throws the no-valid-modes message
// when the remembered adapter has no valid mode.
SettingsChooser chooseSettings(MusicPlayer& music, SettingsSource source);
