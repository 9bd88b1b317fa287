// The square textures the projectors draw their shadow maps into: colour maps (the
// projected image with the casters' silhouettes) or depth maps (compared by the device
// while texturing), handed out per scene drawing and rebuilt after a device reset.
#pragma once

#include "gfx/ComPtr.h"
#include "gfx/d3d8.h"
#include "gpu/DeviceContext.h"

#include <vector>

struct ShadowMap {
    ComPtr<IDirect3DSurface8> surface; // level 0 of texture; null while released
    ComPtr<IDirect3DTexture8> texture;
    UINT size = 0;
    UINT mipLevels = 1;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    // D3DUSAGE_RENDERTARGET for a colour map, D3DUSAGE_DEPTHSTENCIL for a depth map.
    DWORD usage = 0;
};

class ShadowMapPool {
public:
    // The size code is the first byte of targets.bin: 1 asks for maps of 512 pixels,
    // 2 for 1024, anything else for 256. Nothing is decided or created before the
    // first reservation. The context's device must outlive the pool.
    ShadowMapPool(const DeviceContext& context, int shadowSizeCode);
    ~ShadowMapPool();
    ShadowMapPool(const ShadowMapPool&) = delete;
    ShadowMapPool& operator=(const ShadowMapPool&) = delete;

    // A map of the kind asked for (or of the only kind the device can make) that no
    // reservation since the last rewind returned, created when the pool holds none:
    // its entry index, or -1 when no shadow map can be had.
    int reserve(bool wantDepth);
    // Starts handing out the entries from the first again (every scene file and every
    // scene drawing starts with it).
    void rewind();
    // Makes the entry the render target, with the pool's shared surface of the other
    // kind, and clears it to white and depth 1. False (nothing changed) for an index
    // beyond the pool, an entry or a shared surface without resources, or a failed
    // SetRenderTarget.
    bool bind(int index);
    // The depth precision of a depth map's format in bits; 0 for a colour map; -1 for
    // an index beyond the pool or an entry without resources.
    int depthBits(int index) const;
    // The projected light's blend (mode 0 add, 1 maximum, 2 subtract, 3 multiply) and
    // its texture stages, with the depth-compare stage for a depth map. The states
    // need no pool: projectors without shadows use them too.
    static void applyShadowBlendBlocks(const DeviceContext& context, int mode, bool depth);

    // Before a device reset and at shutdown: every device resource goes; the entries
    // keep their size, format and kind.
    void release();
    // After a successful reset: the shared surfaces wanted and every entry without
    // resources are made again; failures are reported and leave the entry empty.
    void restore();

    // The entry's texture, null for an index beyond the pool.
    IDirect3DTexture8* texture(int index) const;
    // 0 until the first reservation, 1 when the device can make no shadow maps,
    // otherwise the side of every map in pixels.
    UINT size() const { return size_; }
    D3DFORMAT colourFormat() const { return colourFormat_; }
    D3DFORMAT depthTextureFormat() const { return depthTextureFormat_; }
    const std::vector<ShadowMap>& entries() const { return entries_; }

private:
    void decideSize();
    bool createEntry(ShadowMap& entry);
    const ShadowMap* entryAt(int index) const;

    DeviceContext context_;
    int sizeCode_;

    ComPtr<IDirect3DSurface8> colourSurface_; // the colour target while drawing depth maps
    bool needColourSurface_ = false;
    ComPtr<IDirect3DSurface8> depthSurface_; // the depth buffer while drawing colour maps
    bool needDepthSurface_ = false;
    UINT size_ = 0;
    UINT mipLevels_ = 1;
    D3DFORMAT colourFormat_ = D3DFMT_UNKNOWN;
    D3DFORMAT depthTextureFormat_ = D3DFMT_UNKNOWN;
    std::vector<ShadowMap> entries_;
    std::size_t nextColour_ = 0;
    std::size_t nextDepth_ = 0;
};
