// Render targets: creation from targets.bin, selection with the per-frame clears and
// the letterbox bars, release and restore around a device reset.
#include "gpu/TargetTable.h"

#include "diag/ErrorLog.h"
#include "gfx/d3dx8.h"

#include <algorithm>

namespace {
// The square sizes of target types 1 to 4.
UINT squareSize(int type)
{
    // The shift gives 128, 256, 512 and 1024 for types 1 to 4.
    return 64u << type;
}
}

// Sizes, formats and viewport are kept, because restore() creates the resources again from them.
void RenderTarget::releaseResources()
{
    surface.reset();
    texture.reset();
    depthSurface.reset();
}

TargetTable::TargetTable(const DeviceContext& context, std::span<const std::uint8_t> targetsFile)
    : context_(context)
{
    build(targetsFile);
}

TargetTable::~TargetTable()
{
    for (RenderTarget& target : targets_)
        target.releaseResources();
}

void TargetTable::restoreClearFlags()
{
    // Touches only the lasting flags; clears already pending stay until beginFrame() derives them
    // anew.
    for (std::size_t index = 0; index < targets_.size(); ++index)
        targets_[index].clearEachFrame = index == 0;
}

// Byte 0 is the shadow size code, byte 1 the letterbox flag and bytes 2 to 5 the types of targets
// 1 to 4. A shorter file leaves the defaults for what it lacks.
void TargetTable::build(std::span<const std::uint8_t> file)
{
    IDirect3DDevice8* device = &context_.device;
    const D3DPRESENT_PARAMETERS& present = context_.profile.presentParameters;
    targets_.resize(1);
    RenderTarget& back = targets_[0];
    // Must run while the device still has its back buffer selected, since whatever is current
    // becomes target 0.
    device->GetRenderTarget(back.surface.addressOf());
    device->GetDepthStencilSurface(back.depthSurface.addressOf());
    back.clearEachFrame = true;
    back.width = present.BackBufferWidth;
    back.height = present.BackBufferHeight;
    back.format = present.BackBufferFormat;
    back.depthFormat = present.AutoDepthStencilFormat;

    if (file.size() > 0)
        shadowSizeCode_ = file[0];
    if (file.size() > 1)
        letterbox_ = file[1] != 0;

    UINT bandHeight = letterbox_ ? std::min<UINT>(back.height, back.width * 9 / 16) : back.height;
    back.viewport = D3DVIEWPORT8 { 0, (back.height - bandHeight) / 2, back.width, bandHeight, 0.0f, 1.0f };

    types_.assign(5, 0);
    types_[0] = 5;
    // The type of target i is byte 1 + i, so a file of 4 bytes describes only targets 1 and 2.
    for (std::size_t i = 1; i <= 4 && 1 + i < file.size(); ++i) {
        int type = file[1 + i];
        types_[i] = type;
        if (type >= 1 && type <= 4)
            createTarget(i, squareSize(type), squareSize(type));
        else if (type == 5)
            createTarget(i, 0, 0);
        else if (i < targets_.size())
            targets_[i].releaseResources();
    }
    // No clear is pending yet, so this only binds the back buffer and its viewport.
    select(0, 0, false, false);
}

void TargetTable::createTarget(std::size_t index, UINT width, UINT height)
{
    if (index < targets_.size())
        targets_[index].releaseResources();
    // Creating target 3 in a table of one entry grows it to four, with 1 and 2 empty. If creation
    // fails, the table shrinks back to this count.
    std::size_t previousCount = targets_.size();
    if (targets_.size() < index + 1)
        targets_.resize(index + 1);
    // Taken after the resize, which may move the entries and would leave an earlier reference
    // dangling.
    RenderTarget& target = targets_[index];
    const D3DPRESENT_PARAMETERS& present = context_.profile.presentParameters;
    bool displaySized = width == 0 || height == 0;
    if (displaySized) {
        width = present.BackBufferWidth;
        height = present.BackBufferHeight;
    }
    target.width = width;
    target.height = height;
    target.mipLevels = 1;
    target.format = present.BackBufferFormat;
    target.depthFormat = present.AutoDepthStencilFormat;
    // Adjusts the values to what the device supports, so the stored size can exceed the requested
    // one: where textures must be powers of two, 800 x 600 becomes 1024 x 1024.
    D3DXCheckTextureRequirements(&context_.device, &target.width, &target.height, &target.mipLevels,
        D3DUSAGE_RENDERTARGET, &target.format, D3DPOOL_DEFAULT);
    // The viewport keeps the requested size; a display-sized target is letterboxed at
    // its top edge.
    UINT viewportHeight = letterbox_ && displaySized ? std::min<UINT>(height, width * 9 / 16) : height;
    target.viewport = D3DVIEWPORT8 { 0, 0, width, viewportHeight, 0.0f, 1.0f };
    if (!createResources(target))
        targets_.resize(previousCount);
}

bool TargetTable::createResources(RenderTarget& target)
{
    // A target that still holds resources counts as done, so its pointers are not overwritten.
    if (target.surface || target.depthSurface || target.texture)
        return true;
    IDirect3DDevice8* device = &context_.device;
    HRESULT hr = device->CreateTexture(target.width, target.height, target.mipLevels, D3DUSAGE_RENDERTARGET,
        target.format, D3DPOOL_DEFAULT, target.texture.addressOf());
    if (FAILED(hr)) {
        ErrorLog::instance().reportDeviceError("CreateTexture", hr);
        target.releaseResources();
        return false;
    }
    // Drawing goes to this surface, which is level 0 of the texture, so the result can be sampled
    // without a copy.
    hr = target.texture->GetSurfaceLevel(0, target.surface.addressOf());
    if (FAILED(hr)) {
        ErrorLog::instance().reportDeviceError("GetSurfaceLevel", hr);
        target.releaseResources();
        return false;
    }
    hr = device->CreateDepthStencilSurface(target.width, target.height, target.depthFormat,
        D3DMULTISAMPLE_NONE, target.depthSurface.addressOf());
    if (FAILED(hr)) {
        ErrorLog::instance().reportDeviceError("CreateDepthStencilSurface", hr);
        // A failure at any step drops the earlier parts too, because select() tests only the
        // surface.
        target.releaseResources();
        return false;
    }
    return true;
}

void TargetTable::select(std::int32_t index, D3DCOLOR colour, bool clearZ, bool clearStencil)
{
    // The cast turns a negative index into a huge one, -1 into 4294967295, so one comparison
    // rejects both ends.
    std::uint32_t position = static_cast<std::uint32_t>(index);
    if (position >= targets_.size() || !targets_[position].surface)
        return;
    RenderTarget& target = targets_[position];
    IDirect3DDevice8* device = &context_.device;
    // Selecting a target resets the viewport to its full size. The clears below rely on that, as
    // Clear is clipped to the viewport and the bars lie outside the picture; SetViewport therefore
    // comes last.
    device->SetRenderTarget(target.surface.get(), target.depthSurface.get());
    const D3DVIEWPORT8& view = target.viewport;
    LONG left = static_cast<LONG>(view.X);
    LONG right = static_cast<LONG>(view.X + view.Width);
    LONG top = static_cast<LONG>(view.Y);
    LONG bottom = static_cast<LONG>(view.Y + view.Height);
    if (position == 0 && target.clearPending && view.Y > 0) {
        const D3DRECT bars[2]
            = { { left, 0, right, top }, { left, bottom, right, static_cast<LONG>(target.height) } };
        device->Clear(2, bars, D3DCLEAR_TARGET, 0, 0.0f, 0);
    }
    DWORD flags = (target.clearPending ? D3DCLEAR_TARGET : 0) | (clearZ ? D3DCLEAR_ZBUFFER : 0)
        | (clearStencil ? D3DCLEAR_STENCIL : 0);
    if (flags) {
        const D3DRECT rect = { left, top, right, bottom };
        device->Clear(1, &rect, flags, colour, 1.0f, 0);
    }
    // Later selections in the same frame keep what has been drawn.
    target.clearPending = false;
    device->SetViewport(&target.viewport);
    current_ = position;
}

void TargetTable::beginFrame()
{
    // A flag changed during a frame takes effect here, at the next one. clearScreen() leaves the
    // pending mark alone, so the first select() of the screen still clears it with its own colour.
    for (RenderTarget& target : targets_)
        target.clearPending = target.clearEachFrame;
    clearScreen();
}

void TargetTable::clearScreen()
{
    RenderTarget& back = targets_[0];
    if (!back.surface)
        return;
    IDirect3DDevice8& device = context_.device;
    device.SetRenderTarget(back.surface.get(), back.depthSurface.get());
    // Without rectangles Clear fills just the viewport, so it is widened to take in the bars and
    // then set back.
    const D3DVIEWPORT8 whole { 0, 0, back.width, back.height, 0.0f, 1.0f };
    device.SetViewport(&whole);
    device.Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    device.SetViewport(&back.viewport);
    current_ = 0;
}

// Device reset fails while default-pool resources or the back buffer are still referenced, so
// target 0 is released as well.
void TargetTable::releaseAll()
{
    for (RenderTarget& target : targets_)
        if (target.surface)
            target.releaseResources();
}

void TargetTable::restore()
{
    IDirect3DDevice8* device = &context_.device;
    // Only targets that were created with a size of their own come back; an index
    // that never held a target (a type outside 1 to 5, or one dropped at load) stays
    // empty instead of failing to create a texture of size 0 on every reset.
    for (std::size_t i = 1; i < targets_.size() && i < types_.size(); ++i)
        if (types_[i] >= 1 && types_[i] <= 5 && targets_[i].width != 0 && targets_[i].height != 0)
            createResources(targets_[i]);
    // The reset made new surfaces, so both pointers are fetched again; the size and viewport from
    // build() are kept.
    device->GetRenderTarget(targets_[0].surface.addressOf());
    device->GetDepthStencilSurface(targets_[0].depthSurface.addressOf());
    // Both buffers of the swap chain start black.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    device->Present(nullptr, nullptr, nullptr, nullptr);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
}
