// The global device accessor.
#include "gfx/DeviceAccess.h"

namespace {
// Holds one process-wide device pointer, null until set, without counting a reference.
IDirect3DDevice8* currentDevice = nullptr;
}

IDirect3DDevice8* theDevice()
{
    return currentDevice;
}

void setTheDevice(IDirect3DDevice8* device)
{
    currentDevice = device;
}
