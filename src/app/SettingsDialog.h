// The settings dialog without its window: the adapter, resolution, bit-depth,
// refresh-rate and sound-device lists over the Direct3D object and the music player's
// devices, the cascade of the mode lists, the remembered choices, and "&GO!".
#pragma once

#include "app/DisplaySettings.h"
#include "app/SettingsDialogControls.h"
#include "platform/SettingsStore.h"

#include <array>
#include <string>
#include <vector>

class SettingsDialog final : public SettingsDialogControls {
public:
    // The choices land in `settings`; `store` holds the remembered ones and receives
    // them on "&GO!".
    SettingsDialog(IDirect3D8& direct3d, DisplaySettings& settings, std::vector<std::string> soundDevices,
        SettingsStore store);

    void open(SettingsDialogMessages& messages) override;
    int entryCount(List list) const override;
    const char* entryText(List list, int index) const override;
    int selection(List list) const override;
    void select(List list, int index) override;
    bool goEnabled() const override;
    bool go() override;

    // The sound device chosen: the selected entry, -1 when none is.
    int soundDevice() const { return selection(soundDeviceList); }

    static constexpr const char* noValidModesText
        = "No valid modes found on this adapter.\r\nPlease try to upgrade your driver.";

private:
    // One list: its texts, and for the mode lists the mode each entry stands for.
    struct Entries {
        std::vector<std::string> texts;
        std::vector<D3DDISPLAYMODE> modes;
        int selected = -1;
    };

    void adapterChanged();
    void resolutionChanged();
    void bitDepthChanged();
    void refreshRateChanged();
    void changed(List list);
    void fillModeList(List list);
    // Snaps the mode onto the valid modes that share the values of the mode lists
    // down to `list` (all valid modes for the adapter list).
    void snapWithin(List list);
    const D3DDISPLAYMODE* selectedMode(List list) const;

    IDirect3D8& direct3d_;
    DisplaySettings& settings_;
    std::vector<std::string> soundDevices_;
    SettingsStore store_;
    SettingsDialogMessages* messages_ = nullptr;
    std::array<Entries, listCount> lists_;
};
