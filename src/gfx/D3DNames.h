// Names of Direct3D 8 enumeration values, for logs, call records and diagnostics.
#pragma once

#include "gfx/d3d8.h"

#include <string>

// Each returns the constant's name ("D3DFMT_A8R8G8B8"), or the decimal value when it has none.
std::string d3dFormatName(D3DFORMAT value);
std::string d3dRenderStateName(D3DRENDERSTATETYPE value);
std::string d3dTextureStageStateName(D3DTEXTURESTAGESTATETYPE value);
std::string d3dTransformStateName(D3DTRANSFORMSTATETYPE value);
std::string d3dPoolName(D3DPOOL value);
std::string d3dPrimitiveTypeName(D3DPRIMITIVETYPE value);
std::string d3dResourceTypeName(D3DRESOURCETYPE value);
std::string d3dDeviceTypeName(D3DDEVTYPE value);
std::string d3dMultiSampleTypeName(D3DMULTISAMPLE_TYPE value);
