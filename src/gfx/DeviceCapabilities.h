// The Direct3D 8 card this system's devices present: its capabilities and formats, worked
// out from a few facts of the OpenGL driver underneath. The OpenGL device reports them for
// the driver it probed; the recording device presents them for the headless driver tests
// and CI run on, so that what a test sees accepted is what the real device accepts.
#pragma once

#include "gfx/FormatSupport.h"
#include "gfx/d3d8.h"

struct DriverFacts {
    UINT maxTextureSize = 4096; // GL_MAX_TEXTURE_SIZE
    UINT maxAnisotropy = 16; // 1 without anisotropic filtering
    UINT textureUnits = 8; // GL_MAX_TEXTURE_IMAGE_UNITS
    bool s3tc = true; // DXT compressed textures
    // A weaker card presented on purpose (2 blend matrices, 2 textures, no table fog,
    // no DOT3 or bump mapping) so that fallback paths can be seen.
    bool weakCard = false;
};

// Mesa's headless llvmpipe driver, where tests and benchmarks run.
DriverFacts referenceDriver();

D3DCAPS8 deviceCapabilities(const DriverFacts& driver);
FormatSupport deviceFormats(const DriverFacts& driver);
