// The rendering device with its profile: what everything that records states or
// draws is given.
#pragma once

#include "gfx/d3d8.h"
#include "gpu/DeviceProfile.h"

struct DeviceContext {
    IDirect3DDevice8& device;
    const DeviceProfile& profile;
};
