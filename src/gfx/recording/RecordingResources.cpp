// Textures, surfaces and buffers of the recording device.
#include "gfx/recording/RecordingResources.h"

#include "gfx/CallRules.h"
#include "gfx/D3DNames.h"
#include "gfx/FormatInfo.h"
#include "gfx/recording/RecordingDevice.h"

#include <algorithm>

namespace recording {

// ---------------------------------------------------------------------------------------
// RecordedResource

RecordedResource::RecordedResource(std::shared_ptr<DeviceCore> core, std::string label, D3DPOOL pool,
                                   bool ownedByDevice)
    : core_(std::move(core)), label_(std::move(label)), pool_(pool), ownedByDevice_(ownedByDevice),
      publicRefs_(ownedByDevice ? 0 : 1)
{
    // Registers every resource, texture levels and device-owned surfaces included, until the
    // destructor removes it. A resource made for the application starts with one public reference,
    // its creator's; one owned by the device starts with none.
    core_->live.insert(this);
}

RecordedResource::~RecordedResource()
{
    core_->live.erase(this);
}

ULONG RecordedResource::addPublic()
{
    return ++publicRefs_;
}

// Drops an application reference. The object survives a count of 0 while a private reference
// remains: a texture bound to a stage and then released by the application lives until the stage
// lets go of it.
ULONG RecordedResource::releasePublic()
{
    if (publicRefs_ == 0) return 0; // an over-release is ignored rather than corrupting memory
    // Kept in a local because destroyIfUnused may delete this object.
    const ULONG left = --publicRefs_;
    destroyIfUnused();
    return left;
}

void RecordedResource::addPrivate()
{
    ++privateRefs_;
}

void RecordedResource::releasePrivate()
{
    if (privateRefs_ > 0) --privateRefs_;
    destroyIfUnused();
}

void RecordedResource::destroyIfUnused()
{
    // Device-owned surfaces and texture levels belong to a unique_ptr, so deleting them here would
    // free them twice.
    if (!ownedByDevice_ && publicRefs_ == 0 && privateRefs_ == 0) delete this;
}

std::size_t RecordedResource::record(const char* name, std::vector<std::string> arguments, HRESULT* injected)
{
    return log().record(name, std::move(arguments), injected);
}

HRESULT RecordedResource::deviceOf(IDirect3DDevice8** ppDevice)
{
    // Resources share the core and can outlive the device, so the device pointer is tested before
    // use. The reference added below belongs to the caller.
    if (!ppDevice || !core_->device) return D3DERR_INVALIDCALL;
    core_->device->AddRef();
    *ppDevice = core_->device;
    return D3D_OK;
}

// Null and objects of another implementation both give null, so callers need just one test of the
// result.
RecordedResource* recordedResource(IUnknown* object)
{
    return dynamic_cast<RecordedResource*>(object);
}

std::string labelOf(IUnknown* object)
{
    // Null is tested first, since recordedResource gives null for it too and it would be reported
    // as a foreign object.
    if (!object) return "NULL";
    if (RecordedResource* resource = recordedResource(object)) return resource->label();
    return "foreign object";
}

// ---------------------------------------------------------------------------------------
// PixelStore

void PixelStore::allocate(D3DFORMAT f, UINT w, UINT h)
{
    format = f;
    width = w;
    height = h;
    pitch = formatRowPitch(f, w);
    bytes.clear(); // allocated on the first lock: most surfaces are never locked
}

std::size_t PixelStore::size() const
{
    return formatSurfaceBytes(format, width, height);
}

HRESULT PixelStore::lock(D3DLOCKED_RECT* pLockedRect, const RECT* pRect)
{
    // One lock at a time: a second one fails until unlock. A size of 0 fails because there would
    // be nothing to point at.
    if (!pLockedRect || locked || size() == 0) return D3DERR_INVALIDCALL;
    // Zero-filled on the first lock and kept after unlock, so a later lock sees what was written
    // before.
    if (bytes.empty()) bytes.assign(size(), 0);
    std::size_t offset = 0;
    if (pRect) {
        // Rejects empty, reversed and outside rectangles; right and bottom are exclusive, so for a
        // width of 64 right may be 64 but not 65. The signed tests come first: they make sure
        // right and bottom are positive before the conversion to UINT.
        if (pRect->left < 0 || pRect->top < 0 || pRect->left >= pRect->right || pRect->top >= pRect->bottom ||
            UINT(pRect->right) > width || UINT(pRect->bottom) > height)
            return D3DERR_INVALIDCALL;
        // Compressed formats store blocks of 4x4 pixels, so the corner must fall on a block, and
        // pitch spans one row of blocks. With pitch 128 and 8-byte blocks, left 8 and top 4 give 1
        // * 128 + 2 * 8 = 144.
        if (const UINT block = compressedBlockBytes(format)) {
            if (pRect->left % 4 || pRect->top % 4) return D3DERR_INVALIDCALL;
            offset = std::size_t(pRect->top / 4) * pitch + std::size_t(pRect->left / 4) * block;
        } else {
            // With pitch 256 and 16 bits per pixel, left 10 and top 2 give 2 * 256 + 10 * 16 / 8 =
            // 532.
            offset = std::size_t(pRect->top) * pitch + std::size_t(pRect->left) * formatBitsPerPixel(format) / 8;
        }
    }
    pLockedRect->Pitch = INT(pitch);
    pLockedRect->pBits = bytes.data() + offset;
    locked = true;
    return D3D_OK;
}

HRESULT PixelStore::unlock()
{
    if (!locked) return D3DERR_INVALIDCALL;
    locked = false;
    return D3D_OK;
}

namespace {

std::string rectText(const RECT* rect)
{
    if (!rect) return "NULL";
    return "{" + std::to_string(rect->left) + ", " + std::to_string(rect->top) + ", " + std::to_string(rect->right) +
           ", " + std::to_string(rect->bottom) + "}";
}

} // namespace

// ---------------------------------------------------------------------------------------
// RecordingSurface

RecordingSurface::RecordingSurface(std::shared_ptr<DeviceCore> core, std::string label, DWORD usage, D3DFORMAT format,
                                   UINT width, UINT height, bool ownedByDevice)
    : RecordedResource(std::move(core), std::move(label), D3DPOOL_DEFAULT, ownedByDevice), usage_(usage)
{
    own_.allocate(format, width, height);
}

RecordingSurface::RecordingSurface(RecordingTexture& container, UINT level)
    : RecordedResource(container.core(), container.label() + ".level" + std::to_string(level), container.pool(), true),
      container_(&container), level_(level),
      usage_(container.usage())
{
}

// A texture level keeps no count of its own: its reference calls go to the texture, so holding a
// level keeps the whole texture alive, and binding a level counts as a binding of the texture. A
// standalone surface uses the counts of RecordedResource.
ULONG RecordingSurface::addPublic()
{
    return container_ ? container_->addPublic() : RecordedResource::addPublic();
}

ULONG RecordingSurface::releasePublic()
{
    return container_ ? container_->releasePublic() : RecordedResource::releasePublic();
}

void RecordingSurface::addPrivate()
{
    container_ ? container_->addPrivate() : RecordedResource::addPrivate();
}

void RecordingSurface::releasePrivate()
{
    container_ ? container_->releasePrivate() : RecordedResource::releasePrivate();
}

ULONG RecordingSurface::publicReferences() const
{
    return container_ ? container_->publicReferences() : RecordedResource::publicReferences();
}

// The level is found by number at each call, so the surface keeps no pointer into the texture's
// level list. own_ serves standalone surfaces only.
PixelStore& RecordingSurface::pixels()
{
    return container_ ? container_->level(level_) : own_;
}

HRESULT RecordingSurface::GetDevice(IDirect3DDevice8** ppDevice)
{
    return deviceOf(ppDevice);
}

HRESULT RecordingSurface::GetDesc(D3DSURFACE_DESC* pDesc)
{
    HRESULT hr;
    const std::size_t id = record("Surface::GetDesc", {label()}, &hr);
    if (FAILED(hr)) return hr;
    if (!pDesc) return log().finish(id, D3DERR_INVALIDCALL);
    // A level is described by its texture, which knows the real pool; a standalone surface is
    // always in the default pool.
    if (container_) {
        container_->describe(level_, pDesc);
    } else {
        const PixelStore& p = own_;
        *pDesc = {p.format, D3DRTYPE_SURFACE, usage_, D3DPOOL_DEFAULT, UINT(p.size()), D3DMULTISAMPLE_NONE,
                  p.width, p.height};
    }
    return D3D_OK;
}

HRESULT RecordingSurface::LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags)
{
    HRESULT hr;
    const std::size_t id = record("Surface::LockRect", {label(), rectText(pRect), std::to_string(Flags)}, &hr);
    if (FAILED(hr)) return hr;
    // Among depth surfaces only D16_LOCKABLE can be locked. The test stands here because
    // PixelStore knows the format but not the usage.
    if (isDepthStencil() && pixels().format != D3DFMT_D16_LOCKABLE) return log().finish(id, D3DERR_INVALIDCALL);
    return log().finish(id, pixels().lock(pLockedRect, pRect));
}

HRESULT RecordingSurface::UnlockRect()
{
    HRESULT hr;
    const std::size_t id = record("Surface::UnlockRect", {label()}, &hr);
    if (FAILED(hr)) return hr;
    return log().finish(id, pixels().unlock());
}

// ---------------------------------------------------------------------------------------
// RecordingTexture

RecordingTexture::RecordingTexture(std::shared_ptr<DeviceCore> core, UINT width, UINT height, UINT levels,
                                   DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : RecordedResource(core, "texture#" + std::to_string(core->nextLabel++), pool, false), usage_(usage),
      format_(format)
{
    // Each level halves both sides, but no side falls below 1: 64x16 with seven levels goes 64x16,
    // 32x8, 16x4, 8x2, 4x1, 2x1, 1x1.
    for (UINT i = 0; i < levels; ++i) {
        levels_.emplace_back();
        levels_.back().allocate(format, std::max(1u, width >> i), std::max(1u, height >> i));
    }
    // Built once and kept, so GetSurfaceLevel gives the same object for a level each time. The
    // surfaces read label, pool and usage from the texture, which are already set at this point.
    for (UINT i = 0; i < levels; ++i) surfaces_.push_back(std::make_unique<RecordingSurface>(*this, i));
}

RecordingTexture::~RecordingTexture() = default;

DWORD RecordingTexture::SetPriority(DWORD PriorityNew)
{
    return std::exchange(priority_, PriorityNew);
}

// Only managed textures take a level of detail; others return 0 and store nothing. The value is
// capped at the last level: with five levels, 9 is stored as 4. The old value is returned.
DWORD RecordingTexture::SetLOD(DWORD LODNew)
{
    if (pool() != D3DPOOL_MANAGED) return 0;
    return std::exchange(lod_, std::min<DWORD>(LODNew, DWORD(levels_.size()) - 1));
}

void RecordingTexture::describe(UINT level, D3DSURFACE_DESC* pDesc) const
{
    const PixelStore& p = levels_[level];
    *pDesc = {format_, D3DRTYPE_SURFACE, usage_, pool(), UINT(p.size()), D3DMULTISAMPLE_NONE, p.width,
              p.height};
}

HRESULT RecordingTexture::GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc)
{
    HRESULT hr;
    const std::size_t id = record("Texture::GetLevelDesc", {label(), std::to_string(Level)}, &hr);
    if (FAILED(hr)) return hr;
    if (!pDesc || Level >= levels_.size()) return log().finish(id, D3DERR_INVALIDCALL);
    describe(Level, pDesc);
    return D3D_OK;
}

HRESULT RecordingTexture::GetSurfaceLevel(UINT Level, IDirect3DSurface8** ppSurfaceLevel)
{
    HRESULT hr;
    const std::size_t id = record("Texture::GetSurfaceLevel", {label(), std::to_string(Level)}, &hr);
    if (FAILED(hr)) return hr;
    if (!ppSurfaceLevel || Level >= levels_.size()) return log().finish(id, D3DERR_INVALIDCALL);
    // The reference goes on the texture, because releasing the surface later releases the texture.
    // With one reference before, the count is now 2, so the texture outlives the release of its
    // first reference.
    addPublic();
    *ppSurfaceLevel = surfaces_[Level].get();
    return D3D_OK;
}

HRESULT RecordingTexture::LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags)
{
    HRESULT hr;
    const std::size_t id =
        record("Texture::LockRect", {label(), std::to_string(Level), rectText(pRect), std::to_string(Flags)}, &hr);
    if (FAILED(hr)) return hr;
    // An unknown level is passed on as 0x0, because levels_ cannot be indexed for it. The lock at
    // the end has no range test of its own and depends on lockTexture rejecting such a level.
    const bool known = Level < levels_.size();
    if (FAILED(callrules::lockTexture(pool(), usage_, format_, Level, UINT(levels_.size()), known ? levels_[Level].width : 0,
                                      known ? levels_[Level].height : 0, pRect)))
        return log().finish(id, D3DERR_INVALIDCALL);
    return log().finish(id, levels_[Level].lock(pLockedRect, pRect));
}

HRESULT RecordingTexture::UnlockRect(UINT Level)
{
    HRESULT hr;
    const std::size_t id = record("Texture::UnlockRect", {label(), std::to_string(Level)}, &hr);
    if (FAILED(hr)) return hr;
    if (Level >= levels_.size()) return log().finish(id, D3DERR_INVALIDCALL);
    return log().finish(id, levels_[Level].unlock());
}

HRESULT RecordingTexture::AddDirtyRect(const RECT* pDirtyRect)
{
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Buffers

template <class Interface, class Desc>
RecordingBuffer<Interface, Desc>::RecordingBuffer(std::shared_ptr<DeviceCore> core, const char* kind, UINT length,
                                                  DWORD usage, D3DFORMAT format, DWORD fvf, D3DPOOL pool)
    : RecordedResource(core, std::string(kind == std::string("VertexBuffer") ? "vertexbuffer#" : "indexbuffer#") +
                                 std::to_string(core->nextLabel++),
                       pool, false),
      kind_(kind), usage_(usage), format_(format), fvf_(fvf), bytes_(length, 0)
{
}

template <class Interface, class Desc>
DWORD RecordingBuffer<Interface, Desc>::SetPriority(DWORD PriorityNew)
{
    return std::exchange(priority_, PriorityNew);
}

template <class Interface, class Desc>
D3DRESOURCETYPE RecordingBuffer<Interface, Desc>::GetType()
{
    return std::is_same_v<Desc, D3DVERTEXBUFFER_DESC> ? D3DRTYPE_VERTEXBUFFER : D3DRTYPE_INDEXBUFFER;
}

template <class Interface, class Desc>
HRESULT RecordingBuffer<Interface, Desc>::Lock(UINT OffsetToLock, UINT SizeToLock, BYTE** ppbData, DWORD Flags)
{
    HRESULT hr;
    const std::size_t id = record((kind_ + "::Lock").c_str(),
                                  {label(), std::to_string(OffsetToLock), std::to_string(SizeToLock), std::to_string(Flags)},
                                  &hr);
    if (FAILED(hr)) return hr;
    // Size 0 means from the offset to the end: offset 40 in a 100-byte buffer gives 60. The offset
    // is capped because the unsigned subtraction would wrap: offset 120 gives size 0, and the
    // range test below still rejects it, as 120 is more than 100.
    const std::size_t size = SizeToLock == 0 ? bytes_.size() - std::min<std::size_t>(OffsetToLock, bytes_.size())
                                             : SizeToLock;
    if (!ppbData || locked_ || std::size_t(OffsetToLock) + size > bytes_.size())
        return log().finish(id, D3DERR_INVALIDCALL);
    *ppbData = bytes_.data() + OffsetToLock;
    locked_ = true;
    return D3D_OK;
}

template <class Interface, class Desc>
HRESULT RecordingBuffer<Interface, Desc>::Unlock()
{
    HRESULT hr;
    const std::size_t id = record((kind_ + "::Unlock").c_str(), {label()}, &hr);
    if (FAILED(hr)) return hr;
    if (!locked_) return log().finish(id, D3DERR_INVALIDCALL);
    locked_ = false;
    return D3D_OK;
}

template <class Interface, class Desc>
HRESULT RecordingBuffer<Interface, Desc>::GetDesc(Desc* pDesc)
{
    if (!pDesc) return D3DERR_INVALIDCALL;
    // Chosen at compile time: the index buffer description has no FVF member, so the list with six
    // values would not compile for it.
    if constexpr (std::is_same_v<Desc, D3DVERTEXBUFFER_DESC>)
        *pDesc = {format_, D3DRTYPE_VERTEXBUFFER, usage_, pool(), UINT(bytes_.size()), fvf_};
    else
        *pDesc = {format_, D3DRTYPE_INDEXBUFFER, usage_, pool(), UINT(bytes_.size())};
    return D3D_OK;
}

// The template's members are defined in this file, so these two instantiations supply the code
// that other files link to; a further buffer kind needs its own line.
template class RecordingBuffer<IDirect3DVertexBuffer8, D3DVERTEXBUFFER_DESC>;
template class RecordingBuffer<IDirect3DIndexBuffer8, D3DINDEXBUFFER_DESC>;

} // namespace recording
