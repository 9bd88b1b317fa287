// The remembered settings (what the registry key Software\Tarvelle\Nimbrel held):
// last adapter, last display mode and last sound device, in a small text file
// $XDG_CONFIG_HOME/Tarvelle/Nimbrel.conf (default ~/.config), written atomically.
#pragma once

#include "platform/Win32Types.h"

#include <string>

struct StoredMode {
    DWORD width = 1024;
    DWORD height = 768;
    DWORD refreshRate = 200;
    DWORD format = 22; // D3DFMT_X8R8G8B8
};

struct StoredSettings {
    DWORD lastAdapter = 0;
    StoredMode lastMode;
    DWORD lastSoundDevice = 0;
};

class SettingsStore {
public:
    // The default location under $XDG_CONFIG_HOME or ~/.config.
    SettingsStore();
    explicit SettingsStore(std::string path);

    // Values that are missing, unreadable or malformed keep their defaults; so do all of
    // them when the file is not a regular file of at most 64 KiB (a FIFO, a device).
    StoredSettings load() const;
    // Writes a temporary file beside the store and renames it over; false on failure.
    bool save(const StoredSettings& settings) const;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};
