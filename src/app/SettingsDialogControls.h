// The settings dialog as its window sees it: five lists of texts with a selection
// each, the state of "&GO!", and what the user does. The window is a module loaded at
// run time (so that the player starts where its toolkit is missing); it reaches the
// dialog only through the virtual calls below and needs no symbol of the player.
#pragma once

// Message boxes over the dialog: the window's own, or the player's without a window.
class SettingsDialogMessages {
public:
    virtual void showMessage(const char* text, const char* caption) = 0;

protected:
    ~SettingsDialogMessages() = default;
};

class SettingsDialogControls {
public:
    // In the dialog's order, top to bottom.
    enum List { adapterList, resolutionList, bitDepthList, refreshRateList, soundDeviceList, listCount };

    // Fills every list (adapters, the remembered choices, the cascade of the mode lists,
    // the sound devices). Messages go to `messages` from now on, also during this call.
    virtual void open(SettingsDialogMessages& messages) = 0;

    virtual int entryCount(List list) const = 0;
    // The entry's text; empty for an index out of range.
    virtual const char* entryText(List list, int index) const = 0;
    // The selected index; -1 when nothing is selected.
    virtual int selection(List list) const = 0;
    // The user chose an entry (-1: none): runs the list's change step, which fills the
    // list below it and runs that one's in turn.
    virtual void select(List list, int index) = 0;

    // "&GO!" can be pressed: the chosen adapter has valid modes.
    virtual bool goEnabled() const = 0;
    // "&GO!": hands the choices over and remembers them. False, and nothing happens,
    // while it is not enabled.
    virtual bool go() = 0;

protected:
    ~SettingsDialogControls() = default;
};

// The window module's entry point, exported under settingsWindowEntryName:
// shows the dialog modally over `controls` and calls their open() itself.
using RunSettingsWindow = int(int interfaceVersion, SettingsDialogControls* controls);
inline constexpr const char* settingsWindowEntryName = "moonquarrySettingsWindow";
// The module's file name (the build names it so too).
inline constexpr const char* settingsWindowModuleName = "libmoonquarry-settings-dialog.so";
// Changes whenever SettingsDialogControls or RunSettingsWindow change.
inline constexpr int settingsWindowInterface = 1;

// What the entry point returns.
enum SettingsWindowResult {
    settingsWindowUnavailable = -1, // no window could be shown (no display, another interface)
    settingsWindowGo = 1,
    settingsWindowExit = 2,
};
