// Which surface formats a device offers for which use: one answer for CheckDeviceFormat,
// CheckDeviceType and the Create calls of both devices.
#pragma once

#include "gfx/d3d8.h"

#include <set>

struct FormatSupport {
    std::set<D3DFORMAT> textureFormats; // plain textures (usage 0)
    std::set<D3DFORMAT> renderTargetFormats; // D3DUSAGE_RENDERTARGET textures and surfaces
    std::set<D3DFORMAT> depthStencilFormats; // D3DUSAGE_DEPTHSTENCIL surfaces
    std::set<D3DFORMAT> depthTextureFormats; // D3DUSAGE_DEPTHSTENCIL textures (shadow maps)
    std::set<D3DFORMAT> backBufferFormats;

    // Whether a resource of `type` with `usage` can be made in `format`.
    bool supports(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) const;
};
