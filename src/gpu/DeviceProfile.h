// What the rendering device can do and the decisions made once when it is created:
// its capabilities and presentation parameters, the vertex processing, the formats
// the loaders choose, the best texture filters, fog, and the shading techniques the
// material code can use. The display makes it; everything that draws reads it.
#pragma once

#include "gfx/d3d8.h"

// Which shading techniques the device can do, from its capabilities.
struct TechniqueCaps {
    bool cap3 = false; // two simultaneous textures: added sphere map
    bool cap4 = false; // DOT3 bump mapping
    bool cap5 = false; // environment-mapped bump mapping
    bool cap6 = false; // the same with a third texture

    static TechniqueCaps fromCaps(const D3DCAPS8& caps);
    // The technique the device can do in place of `technique` (0 to 6; others give 0).
    int reduce(int technique) const;
};

class DeviceProfile {
public:
    DeviceProfile() = default;
    // The decisions the capabilities alone make: vertex processing, its usage flags,
    // the presentation interval and the techniques.
    explicit DeviceProfile(const D3DCAPS8& caps);

    // D3DCREATE_* flags for CreateDevice.
    DWORD behaviourFlags() const { return behaviourFlags_; }
    // The first interval the caps list among ONE, TWO, THREE, FOUR, else IMMEDIATE.
    DWORD presentationInterval() const;

    // The back buffer's depth-stencil format: the first of D24X8, D24S8, D24X4S4, D32,
    // D16, D15S1 that the adapter accepts with the mode's format; UNKNOWN for none.
    static D3DFORMAT findDepthStencilFormat(IDirect3D8& direct3d, UINT adapter, D3DFORMAT adapterFormat);
    // Once the device exists: the depth-texture format and the DXT1, DXT3 and V8U8 probes.
    void probeFormats(IDirect3D8& direct3d, UINT adapter, D3DFORMAT adapterFormat);

    // MAGFILTER, MINFILTER and MIPFILTER of one stage: point sampling, or the best
    // filters the caps offer.
    void setStageFiltering(IDirect3DDevice8& device, DWORD stage, bool filtered) const;
    // Fog states for a mode, table fog when the caps have it, else vertex fog, with
    // start and end in depth units when table fog has no W-fog.
    void setFog(IDirect3DDevice8& device, D3DFOGMODE mode, float startPercent, float farDistance,
        float density) const;
    // The texture format a textures.bin format kind asks for on this device.
    D3DFORMAT textureFormat(int formatKind) const;

    UINT backBufferWidth() const { return presentParameters.BackBufferWidth; }
    UINT backBufferHeight() const { return presentParameters.BackBufferHeight; }
    D3DFORMAT backBufferFormat() const { return presentParameters.BackBufferFormat; }
    D3DFORMAT depthStencilFormat() const { return presentParameters.AutoDepthStencilFormat; }

    D3DCAPS8 caps {};
    D3DPRESENT_PARAMETERS presentParameters {};
    // First depth format usable as a depth texture with the mode, or UNKNOWN.
    D3DFORMAT depthTextureFormat = D3DFMT_UNKNOWN;
    // D3DUSAGE_SOFTWAREPROCESSING for vertex buffers whose vertices the device processes
    // in software: all of them on a software device, blended ones on a mixed device.
    DWORD vertexBufferUsageRigid = 0;
    DWORD vertexBufferUsageBlended = 0;
    bool supportsDxt1 = false;
    bool supportsDxt3 = false;
    bool supportsV8U8 = false;
    TechniqueCaps techniques;

private:
    DWORD behaviourFlags_ = D3DCREATE_HARDWARE_VERTEXPROCESSING;
};
