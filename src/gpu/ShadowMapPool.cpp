// The shadow-map pool: the size and kinds decided on the first reservation, the
// entries handed out in order after each rewind, and their release and rebuild
// around a device reset.
#include "gpu/ShadowMapPool.h"

#include "diag/ErrorLog.h"
#include "gfx/d3dx8.h"
#include "gpu/ShadowStateBlocks.h"

namespace {

// Hands out square shadow maps by index and creates them as they are needed. The first reserve
// runs decideSize, which fixes one side length and the kinds the device can make. Two cursors, one
// per kind, then walk the single entries_ vector, and rewind sends both back so the same textures
// serve again. bind pairs an entry with the shared surface of the other kind. Everything lives in
// the default pool, so release must run before a device reset and restore after it; the entries
// stay in place meanwhile, which keeps their indices valid.
UINT sideForCode(int code)
{
    return code == 1 ? 512 : code == 2 ? 1024 : 256;
}

void report(const char* call, HRESULT hr)
{
    ErrorLog::instance().reportDeviceError(call, hr);
}

} // namespace

ShadowMapPool::ShadowMapPool(const DeviceContext& context, int shadowSizeCode)
    : context_(context)
    , sizeCode_(shadowSizeCode)
{
}

ShadowMapPool::~ShadowMapPool()
{
    release();
}

void ShadowMapPool::decideSize()
{
    IDirect3DDevice8* device = &context_.device;
    const DeviceProfile& profile = context_.profile;
    UINT width = sideForCode(sizeCode_);
    UINT height = width;
    mipLevels_ = 1;
    colourFormat_ = profile.backBufferFormat();
    depthTextureFormat_ = profile.depthTextureFormat;
    // Depth maps are compared on a third texture stage.
    if (profile.caps.MaxTextureBlendStages < 3 || profile.caps.MaxSimultaneousTextures < 3)
        depthTextureFormat_ = D3DFMT_UNKNOWN;
    bool depthAccepted = false;
    if (depthTextureFormat_ != D3DFMT_UNKNOWN) {
        // The call rewrites width, height, levels and format to what the device supports, so
        // success alone does not mean the map is square. The side it leaves is also the one the
        // colour check starts from.
        const HRESULT hr = D3DXCheckTextureRequirements(device, &width, &height, &mipLevels_,
            D3DUSAGE_DEPTHSTENCIL, &depthTextureFormat_, D3DPOOL_DEFAULT);
        if (FAILED(hr) || width != height) {
            depthTextureFormat_ = D3DFMT_UNKNOWN;
        } else {
            size_ = width;
            depthAccepted = true;
        }
    }
    // Both kinds must have one size: a colour map of another size is not made.
    height = width;
    const HRESULT hr = D3DXCheckTextureRequirements(
        device, &width, &height, &mipLevels_, D3DUSAGE_RENDERTARGET, &colourFormat_, D3DPOOL_DEFAULT);
    // If depth was granted 512 and colour comes back as 256, the colour format becomes unknown and
    // the pool goes on with depth maps of 512.
    if (SUCCEEDED(hr) && width == height && (!depthAccepted || width == size_))
        size_ = width;
    else
        colourFormat_ = D3DFMT_UNKNOWN;
    // Neither kind was accepted. The 1 marks the decision as made: reserve tests 0 to decide and 1
    // to give up, so the device is not asked again.
    if (size_ == 0)
        size_ = 1;
}

int ShadowMapPool::reserve(bool wantDepth)
{
    if (size_ == 0)
        decideSize();
    if (size_ == 1)
        return -1;
    // A missing colour format forces depth even when it was not wanted, and a missing depth format
    // forces colour. A size above 1 ensures that one of the two is known.
    const bool depth
        = colourFormat_ == D3DFMT_UNKNOWN || (depthTextureFormat_ != D3DFMT_UNKNOWN && wantDepth);
    const DWORD usage = depth ? D3DUSAGE_DEPTHSTENCIL : D3DUSAGE_RENDERTARGET;
    std::size_t& position = depth ? nextDepth_ : nextColour_;
    while (position < entries_.size()) {
        // The cursor also steps over entries of the other kind. With colour, depth, colour in the
        // pool, two colour reservations give 0 and 2, and a depth one gives 1.
        const std::size_t index = position++;
        if (entries_[index].usage == usage)
            return int(index);
    }
    // The cursor now equals the old entry count, which is the new entry's index. Growing the
    // vector may move the entries, so pointers into it do not survive a reservation.
    ShadowMap& entry = entries_.emplace_back();
    entry.size = size_;
    entry.mipLevels = mipLevels_;
    entry.format = depth ? depthTextureFormat_ : colourFormat_;
    entry.usage = usage;
    // Removing the failed entry keeps its index free, and the next reservation tries again.
    if (!createEntry(entry)) {
        entries_.pop_back();
        return -1;
    }
    // A depth map is drawn with a colour target beside it, a colour map with a depth buffer.
    bool& needShared = depth ? needColourSurface_ : needDepthSurface_;
    // The shared surface is made on the first need for it. Its failure does not show in the
    // returned index; bind refuses the entry instead.
    if (!needShared) {
        needShared = true;
        restore();
    }
    return int(position++);
}

// On failure both pointers end up empty, so restore and depthBits can judge an entry by its
// surface alone.
bool ShadowMapPool::createEntry(ShadowMap& entry)
{
    IDirect3DDevice8* device = &context_.device;
    HRESULT hr = device->CreateTexture(entry.size, entry.size, entry.mipLevels, entry.usage, entry.format,
        D3DPOOL_DEFAULT, entry.texture.addressOf());
    if (FAILED(hr)) {
        report("CreateTexture", hr);
        entry.texture.reset();
        return false;
    }
    hr = entry.texture->GetSurfaceLevel(0, entry.surface.addressOf());
    if (FAILED(hr)) {
        report("GetSurfaceLevel", hr);
        entry.surface.reset();
        entry.texture.reset();
        return false;
    }
    return true;
}

// No texture is freed, so the pool grows to the highest demand for each kind between two rewinds.
void ShadowMapPool::rewind()
{
    nextColour_ = 0;
    nextDepth_ = 0;
}

const ShadowMap* ShadowMapPool::entryAt(int index) const
{
    // The negative test comes before the cast, so the -1 from a failed reserve gives null and not
    // a huge index.
    if (index < 0 || std::size_t(index) >= entries_.size())
        return nullptr;
    return &entries_[std::size_t(index)];
}

bool ShadowMapPool::bind(int index)
{
    const ShadowMap* entry = entryAt(index);
    if (!entry)
        return false;
    const bool colour = entry->usage == D3DUSAGE_RENDERTARGET;
    IDirect3DSurface8* target = colour ? entry->surface.get() : colourSurface_.get();
    IDirect3DSurface8* depth = colour ? depthSurface_.get() : entry->surface.get();
    // A null target would keep the current one and the clear below would wipe a
    // picture drawn earlier in the frame; an entry that could not be made again after
    // a reset is not bound.
    if (!target || !depth)
        return false;
    const HRESULT hr = context_.device.SetRenderTarget(target, depth);
    if (FAILED(hr)) {
        report("SetRenderTarget", hr);
        return false;
    }
    // Clear acts on the current target, so it must follow a successful SetRenderTarget.
    context_.device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00FFFFFF, 1.0f, 0);
    return true;
}

int ShadowMapPool::depthBits(int index) const
{
    const ShadowMap* entry = entryAt(index);
    if (!entry || !entry->surface)
        return -1;
    // Stencil and unused bits are not counted: D24S8 gives 24, not 32. A depth format outside this
    // list gives 0, like a colour format.
    switch (entry->format) {
    case D3DFMT_D32:
        return 32;
    case D3DFMT_D15S1:
        return 15;
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4:
        return 24;
    case D3DFMT_D16:
        return 16;
    default:
        return 0;
    }
}

void ShadowMapPool::applyShadowBlendBlocks(const DeviceContext& context, int mode, bool depth)
{
    ShadowStateBlocks& blocks = shadowStateBlocks();
    // The mode is an offset from the add block, so it must be 0 to 3 and the four blocks must stay
    // in that order. The projection block sets no blend or lighting state and leaves this choice
    // intact.
    blocks.apply(context, ShadowStateBlocks::blendAdd + std::size_t(mode));
    blocks.apply(context, depth ? ShadowStateBlocks::depthProjection : ShadowStateBlocks::colourProjection);
}

void ShadowMapPool::release()
{
    // The two need flags stay set, which tells restore what to make again.
    colourSurface_.reset();
    depthSurface_.reset();
    for (ShadowMap& entry : entries_) {
        entry.surface.reset();
        entry.texture.reset();
    }
}

void ShadowMapPool::restore()
{
    IDirect3DDevice8* device = &context_.device;
    const DeviceProfile& profile = context_.profile;
    // Only what is missing is made, so reserve can call this in mid-use as well as after a reset.
    // An entry that fails here is tried again next time.
    if (needColourSurface_ && !colourSurface_) {
        const HRESULT hr = device->CreateRenderTarget(
            size_, size_, profile.backBufferFormat(), D3DMULTISAMPLE_NONE, FALSE, colourSurface_.addressOf());
        if (FAILED(hr)) {
            report("CreateRenderTarget", hr);
            colourSurface_.reset();
        }
    }
    if (needDepthSurface_ && !depthSurface_) {
        const HRESULT hr = device->CreateDepthStencilSurface(
            size_, size_, profile.depthStencilFormat(), D3DMULTISAMPLE_NONE, depthSurface_.addressOf());
        if (FAILED(hr)) {
            report("CreateDepthStencilSurface", hr);
            depthSurface_.reset();
        }
    }
    for (ShadowMap& entry : entries_)
        if (!entry.surface)
            createEntry(entry);
}

// Also null while the entry is released or could not be made again.
IDirect3DTexture8* ShadowMapPool::texture(int index) const
{
    const ShadowMap* entry = entryAt(index);
    return entry ? entry->texture.get() : nullptr;
}
