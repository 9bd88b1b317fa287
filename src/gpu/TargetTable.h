// The numbered render targets: 0 is the back buffer, 1 to 4 off-screen textures with
// their own depth buffers described by targets.bin. Selecting a target clears it once
// per frame when asked; the back buffer may show the picture as a 16:9 band.
#pragma once

#include "gfx/ComPtr.h"
#include "gfx/d3d8.h"
#include "gpu/DeviceContext.h"

#include <cstdint>
#include <span>
#include <vector>

struct RenderTarget {
    ComPtr<IDirect3DSurface8> surface; // null when missing or released
    ComPtr<IDirect3DSurface8> depthSurface;
    ComPtr<IDirect3DTexture8> texture; // level 0 is surface; null for the back buffer
    bool clearEachFrame = false;
    bool clearPending = false;
    UINT width = 0; // the texture's size as created
    UINT height = 0;
    D3DVIEWPORT8 viewport { 0, 0, 0, 0, 0.0f, 1.0f }; // where effects and scenes draw
    UINT mipLevels = 1;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    D3DFORMAT depthFormat = D3DFMT_UNKNOWN;

    void releaseResources();
};

class TargetTable {
public:
    // Builds the table from the bytes of targets.bin (none: the defaults) on the
    // context's device, which must outlive the table.
    TargetTable(const DeviceContext& context, std::span<const std::uint8_t> targetsFile);
    ~TargetTable();
    TargetTable(const TargetTable&) = delete;
    TargetTable& operator=(const TargetTable&) = delete;

    // Makes target `index` the render target with its viewport, clearing the letterbox
    // bars and the colour on its first selection in a frame when its clear flag is set
    // (and depth and stencil when asked). Nothing for an index beyond the table or a
    // target without a surface.
    void select(std::int32_t index, D3DCOLOR colour, bool clearZ, bool clearStencil);
    // Once per drawn frame, before BeginScene: marks the due clears and clears the whole
    // back buffer to black, so that a frame in which no effect draws into the screen
    // shows no picture of an earlier one; the screen is then the selected target.
    void beginFrame();
    // Before a device reset: releases every target's resources. The texture table's
    // target pseudo-textures must be bound again afterwards.
    void releaseAll();
    // After a successful reset: recreates the off-screen targets and reacquires the
    // back buffer; the pseudo-textures must be bound again afterwards.
    void restore();
    // The target-clear command; ignored for an index beyond the table.
    void setClearEachFrame(std::uint32_t index, bool clear)
    {
        if (index < targets_.size())
            targets_[index].clearEachFrame = clear;
    }

    // Back to the clear flags the table was built with (the screen's on, the others
    // off), for a timeline that starts again.
    void restoreClearFlags();

    std::size_t size() const { return targets_.size(); }
    const RenderTarget& target(std::size_t index) const { return targets_[index]; }
    // The target selected last.
    std::size_t current() const { return current_; }
    bool letterbox() const { return letterbox_; }
    // The first byte of targets.bin (the shadow-map size code).
    int shadowSizeCode() const { return shadowSizeCode_; }
    // [5, then the type bytes of targets 1 to 4 (0 where the file had none)].
    const std::vector<int>& types() const { return types_; }

private:
    void build(std::span<const std::uint8_t> targetsFile);
    void createTarget(std::size_t index, UINT width, UINT height);
    bool createResources(RenderTarget& target);
    void clearScreen();

    DeviceContext context_;

    std::vector<RenderTarget> targets_;
    std::vector<int> types_;
    std::size_t current_ = 0;
    bool letterbox_ = false;
    int shadowSizeCode_ = 0;
};
