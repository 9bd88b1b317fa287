// The global accessor of the one rendering device. The accessor does not own the device:
// whoever creates it (the Display) holds the reference and clears the accessor on release.
#pragma once

#include "gfx/d3d8.h"

IDirect3DDevice8* theDevice();
void setTheDevice(IDirect3DDevice8* device);
