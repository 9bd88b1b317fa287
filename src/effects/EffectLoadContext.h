// What effects may look up while the script loads: the scenes, the archive's files
// and the device. Effects read everything they need from it in their constructors,
// so that a bad script fails before the music starts.
#pragma once

#include "gfx/d3d8.h"

class DeviceProfile;
class FileTable;
class SceneLibrary;

struct EffectLoadContext {
    SceneLibrary* scenes = nullptr;
    FileTable* files = nullptr;
    IDirect3DDevice8* device = nullptr;
    const DeviceProfile* profile = nullptr;
};
