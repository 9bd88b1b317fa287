// The settings dialog's lists and their cascade: the adapter list fills the resolution
// list, which fills the bit-depth list, which fills the refresh-rate list; each fill
// selects the entry of the current mode and runs the change step of the list it filled.
#include "app/SettingsDialog.h"

#include "platform/DebugOutput.h"

#include <cstdio>

namespace {

// Whether two modes share the values shown by the mode lists down to `list`.
bool sameDownTo(SettingsDialogControls::List list, const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b)
{
    if (list >= SettingsDialogControls::resolutionList && (a.Width != b.Width || a.Height != b.Height))
        return false;
    if (list >= SettingsDialogControls::bitDepthList && bitDepth(a.Format) != bitDepth(b.Format))
        return false;
    if (list >= SettingsDialogControls::refreshRateList && a.RefreshRate != b.RefreshRate)
        return false;
    return true;
}

std::string entryTextOf(SettingsDialogControls::List list, const D3DDISPLAYMODE& mode)
{
    char text[64];
    if (list == SettingsDialogControls::resolutionList)
        std::snprintf(text, sizeof text, "%ix%i", int(mode.Width), int(mode.Height));
    else if (list == SettingsDialogControls::bitDepthList)
        std::snprintf(text, sizeof text, "%ibpp", bitDepth(mode.Format));
    else if (mode.RefreshRate == 0)
        return "Default";
    else
        std::snprintf(text, sizeof text, "%iHz", int(mode.RefreshRate));
    return text;
}

// The format a bit depth stands for; any other depth keeps the current one.
D3DFORMAT formatOfDepth(int depth, D3DFORMAT current)
{
    switch (depth) {
    case 15:
        return D3DFMT_X1R5G5B5;
    case 16:
        return D3DFMT_R5G6B5;
    case 24:
        return D3DFMT_R8G8B8;
    case 32:
        return D3DFMT_X8R8G8B8;
    default:
        return current;
    }
}

}

SettingsDialog::SettingsDialog(IDirect3D8& direct3d, DisplaySettings& settings,
    std::vector<std::string> soundDevices, SettingsStore store)
    : direct3d_(direct3d)
    , settings_(settings)
    , soundDevices_(std::move(soundDevices))
    , store_(std::move(store))
{
}

void SettingsDialog::open(SettingsDialogMessages& messages)
{
    messages_ = &messages;
    Entries& adapters = lists_[adapterList];
    adapters = Entries {};
    const UINT adapterCount = direct3d_.GetAdapterCount();
    for (UINT i = 0; i < adapterCount; ++i) {
        D3DADAPTER_IDENTIFIER8 identifier {};
        direct3d_.GetAdapterIdentifier(i, D3DENUM_NO_WHQL_LEVEL, &identifier);
        identifier.Description[sizeof identifier.Description - 1] = 0;
        adapters.texts.emplace_back(identifier.Description);
    }

    // Missing values keep the defaults (the store's own).
    const StoredSettings remembered = store_.load();
    settings_.adapter = remembered.lastAdapter < adapterCount ? remembered.lastAdapter : 0;
    settings_.mode = D3DDISPLAYMODE { remembered.lastMode.width, remembered.lastMode.height,
        remembered.lastMode.refreshRate, D3DFORMAT(remembered.lastMode.format) };
    adapters.selected = adapterCount ? int(settings_.adapter) : -1;
    adapterChanged();

    // A device that is gone selects the first, the default device.
    Entries& sounds = lists_[soundDeviceList];
    sounds = Entries {};
    sounds.texts = soundDevices_;
    if (!sounds.texts.empty())
        sounds.selected
            = remembered.lastSoundDevice < sounds.texts.size() ? int(remembered.lastSoundDevice) : 0;
}

int SettingsDialog::entryCount(List list) const
{
    return list < listCount ? int(lists_[list].texts.size()) : 0;
}

const char* SettingsDialog::entryText(List list, int index) const
{
    if (index < 0 || index >= entryCount(list))
        return "";
    return lists_[list].texts[std::size_t(index)].c_str();
}

int SettingsDialog::selection(List list) const
{
    return list < listCount ? lists_[list].selected : -1;
}

void SettingsDialog::select(List list, int index)
{
    if (list >= listCount)
        return;
    lists_[list].selected = index >= 0 && index < entryCount(list) ? index : -1;
    changed(list);
}

bool SettingsDialog::goEnabled() const
{
    return !settings_.validModes.empty();
}

bool SettingsDialog::go()
{
    if (!goEnabled())
        return false;
    StoredSettings chosen;
    chosen.lastAdapter = DWORD(selection(adapterList));
    chosen.lastMode = StoredMode { settings_.mode.Width, settings_.mode.Height, settings_.mode.RefreshRate,
        DWORD(settings_.mode.Format) };
    chosen.lastSoundDevice = DWORD(soundDevice());
    // The choices hold for this run even when they cannot be kept for the next.
    if (!store_.save(chosen))
        writeNotice("Moonquarry: Unable to write the settings to " + store_.path() + "\r\n");
    return true;
}

void SettingsDialog::changed(List list)
{
    switch (list) {
    case adapterList:
        adapterChanged();
        break;
    case resolutionList:
        resolutionChanged();
        break;
    case bitDepthList:
        bitDepthChanged();
        break;
    case refreshRateList:
        refreshRateChanged();
        break;
    default:
        break;
    }
}

void SettingsDialog::adapterChanged()
{
    const int selected = lists_[adapterList].selected;
    settings_.adapter = selected < 0 ? 0 : UINT(selected);
    collectValidModes(direct3d_, settings_);
    if (settings_.validModes.empty() && messages_)
        messages_->showMessage(noValidModesText, "Error!");
    snapWithin(adapterList);
    fillModeList(resolutionList);
}

void SettingsDialog::resolutionChanged()
{
    if (const D3DDISPLAYMODE* chosen = selectedMode(resolutionList)) {
        settings_.mode.Width = chosen->Width;
        settings_.mode.Height = chosen->Height;
    }
    snapWithin(resolutionList);
    fillModeList(bitDepthList);
}

void SettingsDialog::bitDepthChanged()
{
    if (const D3DDISPLAYMODE* chosen = selectedMode(bitDepthList))
        settings_.mode.Format = formatOfDepth(bitDepth(chosen->Format), settings_.mode.Format);
    snapWithin(bitDepthList);
    fillModeList(refreshRateList);
}

void SettingsDialog::refreshRateChanged()
{
    if (const D3DDISPLAYMODE* chosen = selectedMode(refreshRateList))
        settings_.mode.RefreshRate = chosen->RefreshRate;
    snapWithin(refreshRateList);
}

// Snapping over all valid modes could leave the value just chosen (a resolution
// offered only at a higher refresh rate than the current one snaps back to a smaller
// resolution, and could never be chosen); the modes that keep it are the candidates.
void SettingsDialog::snapWithin(List list)
{
    std::vector<D3DDISPLAYMODE> candidates;
    for (const D3DDISPLAYMODE& valid : settings_.validModes)
        if (sameDownTo(list, valid, settings_.mode))
            candidates.push_back(valid);
    snapMode(settings_.mode, candidates);
}

void SettingsDialog::fillModeList(List list)
{
    const List above = List(list - 1);
    Entries& entries = lists_[list];
    entries = Entries {};
    for (const D3DDISPLAYMODE& valid : settings_.validModes) {
        if (!sameDownTo(above, valid, settings_.mode))
            continue;
        bool known = false;
        for (const D3DDISPLAYMODE& collected : entries.modes)
            known = known || sameDownTo(list, collected, valid);
        if (!known) {
            entries.modes.push_back(valid);
            entries.texts.push_back(entryTextOf(list, valid));
        }
    }
    for (std::size_t i = 0; i < entries.modes.size() && entries.selected < 0; ++i)
        if (sameDownTo(list, entries.modes[i], settings_.mode))
            entries.selected = int(i);
    if (entries.selected < 0 && !entries.modes.empty())
        entries.selected = 0;
    changed(list);
}

const D3DDISPLAYMODE* SettingsDialog::selectedMode(List list) const
{
    const Entries& entries = lists_[list];
    if (entries.selected < 0 || std::size_t(entries.selected) >= entries.modes.size())
        return nullptr;
    return &entries.modes[std::size_t(entries.selected)];
}
