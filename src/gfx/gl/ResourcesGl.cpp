// Resources of the OpenGL device: GL textures and buffers behind Direct3D's lockable
// resources. Texture levels and buffers keep a memory image; unlocking uploads it.
#include "gfx/gl/ResourcesGl.h"

#include "gfx/CallRules.h"
#include "gfx/gl/DeviceGl.h"

#include <algorithm>
#include <cstring>

namespace gl {
namespace {

// Uploads go through a texture unit no stage uses.
constexpr int kUploadUnit = 15;

// Works on the texture bound to GL_TEXTURE_2D on the active unit, so the caller binds first. The
// swizzle rebuilds in the sampler what Direct3D returns for formats that GL stores in red or
// red-green channels.
void setTextureFormatParameters(const FormatInfo& info)
{
    GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    switch (info.swizzle) {
    // GL's default swizzle is already the identity, so plain formats need no call.
    case Swizzle::none: return;
    case Swizzle::bump: swizzle[2] = swizzle[3] = GL_ONE; break;
    // A stored red of 0.5 is sampled as (0.5, 0.5, 0.5, 1).
    case Swizzle::luminance: swizzle[1] = swizzle[2] = GL_RED, swizzle[3] = GL_ONE; break;
    // Alpha-only texels sit in the red channel and are sampled as (0, 0, 0, red).
    case Swizzle::alpha: swizzle[0] = swizzle[1] = swizzle[2] = GL_ZERO, swizzle[3] = GL_RED; break;
    case Swizzle::luminanceAlpha: swizzle[1] = swizzle[2] = GL_RED, swizzle[3] = GL_GREEN; break;
    }
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
}

// Gives one level of the bound texture its storage without filling it; the contents stay undefined
// until something is uploaded or drawn.
void allocateLevel(const FormatInfo& info, int level, UINT width, UINT height)
{
    if (info.compressed) {
        // GL rejects a compressed image whose byte size does not match its format and dimensions,
        // so the size is computed even though no data is passed.
        GLsizei size = GLsizei(rowPitch(info, width) * rowCount(info, height));
        glCompressedTexImage2D(GL_TEXTURE_2D, level, info.internalFormat, GLsizei(width), GLsizei(height), 0, size,
                               nullptr);
    } else {
        glTexImage2D(GL_TEXTURE_2D, level, GLint(info.internalFormat), GLsizei(width), GLsizei(height), 0,
                     info.uploadFormat, info.uploadType, nullptr);
    }
}

} // namespace

// Only the base part exists while track() runs, so the derived releaseGl() cannot be reached from
// there yet. Level surfaces pass a null device and stay off the device's list.
TrackedResource::TrackedResource(DeviceGl* device, D3DPOOL pool, bool countsForReset)
    : device_(device), pool_(pool), countsForReset_(countsForReset)
{
    if (device_)
        device_->track(this);
}

// By now the derived part is gone and releaseGl() can no longer be called, so the derived
// destructors free their GL objects themselves. They also untrack first, which turns this call
// into a no-op.
TrackedResource::~TrackedResource() { untrack(); }

// Can be called repeatedly, because clearing device_ makes later calls do nothing. It has to
// follow releaseGl(), which needs device_ to delete the GL object.
void TrackedResource::untrack()
{
    if (device_)
        device_->untrack(this);
    device_ = nullptr;
}

// ---------------------------------------------------------------------------------------
// Surfaces

SurfaceGl::SurfaceGl(DeviceGl* device, UINT width, UINT height, DWORD usage, const FormatInfo& format, bool lockable,
                     bool countsForReset)
    : TrackedResource(device, D3DPOOL_DEFAULT, countsForReset), width_(width), height_(height), usage_(usage),
      format_(&format), lockable_(lockable)
{
    allocate();
}

// Has no GL texture of its own: glTexture() returns the container's, and level_ says which mip
// level is meant. Size, usage and format are copied once, as a texture's levels never change size.
SurfaceGl::SurfaceGl(TextureGl* container, UINT level)
    : TrackedResource(nullptr, container->pool(), false), container_(container), level_(level),
      width_(container->levelWidth(level)), height_(container->levelHeight(level)), usage_(container->usage()),
      format_(&container->format())
{
    // Set after the base constructor has run with null, so the surface has a device without being
    // tracked. This copy is not cleared when the texture is orphaned, hence GetDevice() asks the
    // container instead.
    device_ = container->device();
}

SurfaceGl::~SurfaceGl()
{
    if (!container_) {
        releaseGl();
        untrack();
    } else {
        device_ = nullptr; // a level surface was never tracked on its own
    }
}

// Creates the texture with a single level. The format and size members must be set before the
// call, and an orphaned surface gets no storage.
void SurfaceGl::allocate()
{
    if (!device_)
        return;
    glGenTextures(1, &texture_);
    device_->glState().bindTextureForUpdate(kUploadUnit, texture_);
    // GL's default maximum level expects a full mip chain; without this limit the texture would be
    // incomplete under a mipmapping filter.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    setTextureFormatParameters(*format_);
    allocateLevel(*format_, 0, width_, height_);
}

// Keeps the object and its reference count, so pointers held by callers stay valid, but the GL
// texture name may change and the old pixels are lost.
void SurfaceGl::resize(UINT width, UINT height, const FormatInfo& format)
{
    releaseGl();
    width_ = width;
    height_ = height;
    format_ = &format;
    allocate();
}

void SurfaceGl::releaseGl()
{
    if (texture_ && device_) {
        // GL may hand a deleted name out again, so the device must drop what it remembers of this
        // one before the deletion.
        device_->forgetTexture(texture_);
        glDeleteTextures(1, &texture_);
    }
    texture_ = 0;
}

GLuint SurfaceGl::glTexture() const { return container_ ? container_->glTexture() : texture_; }

// A level surface and its texture live and die together, so holding the surface keeps the texture
// alive.
ULONG SurfaceGl::AddRef() { return container_ ? container_->AddRef() : ++references_; }

ULONG SurfaceGl::Release()
{
    // May delete the texture, and with it this surface, so no member can be touched after the
    // call.
    if (container_)
        return container_->Release();
    ULONG left = --references_;
    if (left == 0)
        delete this;
    return left;
}

HRESULT SurfaceGl::GetDevice(IDirect3DDevice8** ppDevice)
{
    DeviceGl* device = container_ ? container_->device() : device_;
    if (!ppDevice || !device)
        return D3DERR_INVALIDCALL;
    // The caller receives a counted reference and must release it, as COM requires.
    device->AddRef();
    *ppDevice = device;
    return D3D_OK;
}

HRESULT SurfaceGl::GetDesc(D3DSURFACE_DESC* pDesc)
{
    if (!pDesc)
        return D3DERR_INVALIDCALL;
    pDesc->Format = format_->format;
    pDesc->Type = D3DRTYPE_SURFACE;
    pDesc->Usage = usage_;
    pDesc->Pool = container_ ? container_->pool() : D3DPOOL_DEFAULT;
    pDesc->Size = rowPitch(*format_, width_) * rowCount(*format_, height_);
    pDesc->MultiSampleType = D3DMULTISAMPLE_NONE;
    pDesc->Width = width_;
    pDesc->Height = height_;
    return D3D_OK;
}

// The lock of a surface of its own works on a copy of the whole surface in lockMemory_, which
// lives until UnlockRect(). Level surfaces pass the call on, so a lock made through the surface
// and one made through the texture are the same lock.
HRESULT SurfaceGl::LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags)
{
    if (container_)
        return container_->LockRect(level_, pLockedRect, pRect, Flags);
    // Only lockable colour render targets: read back, written on unlock.
    if (!pLockedRect || !lockable_ || format_->depth || locked_ || !device_)
        return D3DERR_INVALIDCALL;
    std::vector<std::uint8_t> rgba;
    if (!device_->readSurface(this, rgba))
        return D3DERR_INVALIDCALL;
    // Hand out A8R8G8B8 words, which is what the lockable targets here are.
    lockMemory_.assign(std::size_t(width_) * height_ * 4, 0);
    // An A8R8G8B8 word lies in little-endian memory as blue, green, red, alpha, so red and blue
    // trade places and the other two are copied straight.
    for (std::size_t i = 0; i < std::size_t(width_) * height_; ++i) {
        lockMemory_[i * 4 + 0] = rgba[i * 4 + 2];
        lockMemory_[i * 4 + 1] = rgba[i * 4 + 1];
        lockMemory_[i * 4 + 2] = rgba[i * 4 + 0];
        lockMemory_[i * 4 + 3] = rgba[i * 4 + 3];
    }
    // The rectangle only moves the start pointer; the pitch stays that of a full row. With a width
    // of 640 and a rectangle at left 10, top 2, the pitch is 2560 and the pointer lies (2 * 640 +
    // 10) * 4 = 5160 bytes in.
    UINT x = pRect ? UINT(pRect->left) : 0, y = pRect ? UINT(pRect->top) : 0;
    pLockedRect->Pitch = INT(width_ * 4);
    pLockedRect->pBits = lockMemory_.data() + (std::size_t(y) * width_ + x) * 4;
    locked_ = true;
    return D3D_OK;
}

HRESULT SurfaceGl::UnlockRect()
{
    if (container_)
        return container_->UnlockRect(level_);
    if (!locked_)
        return D3DERR_INVALIDCALL;
    locked_ = false;
    if (device_ && texture_ && format_->bytes == 4) {
        device_->glState().bindTextureForUpdate(kUploadUnit, texture_);
        // GL_BGRA with the reversed packed type reads each word as A8R8G8B8, the layout LockRect()
        // handed out. The full surface is written back, whatever rectangle was locked.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(width_), GLsizei(height_), GL_BGRA,
                        GL_UNSIGNED_INT_8_8_8_8_REV, lockMemory_.data());
    }
    lockMemory_.clear();
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------
// Textures

TextureGl::TextureGl(DeviceGl* device, UINT width, UINT height, UINT levels, DWORD usage, const FormatInfo& format,
                     D3DPOOL pool)
    : TrackedResource(device, pool, pool == D3DPOOL_DEFAULT), usage_(usage), format_(&format)
{
    UINT w = width, h = height;
    // Halves each side, never below 1, until the requested count is reached or the level is 1x1.
    // Zero levels asks for the full chain: 8x2 gives 8x2, 4x1, 2x1 and 1x1. A count beyond the
    // chain also stops at 1x1.
    for (;;) {
        levels_.push_back(Level{w, h, {}, false, false});
        if ((levels != 0 && levels_.size() == levels) || (w == 1 && h == 1))
            break;
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
    // Level surfaces are made on demand by GetSurfaceLevel(); the slots stay null until then.
    surfaces_.assign(levels_.size(), nullptr);
    glGenTextures(1, &texture_);
    device_->glState().bindTextureForUpdate(kUploadUnit, texture_);
    // The chain may end before 1x1, and GL treats such a texture as incomplete for mipmapping
    // unless it knows the last level.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(levels_.size() - 1));
    setTextureFormatParameters(format);
    for (std::size_t i = 0; i < levels_.size(); ++i)
        allocateLevel(format, int(i), levels_[i].width, levels_[i].height);
}

TextureGl::~TextureGl()
{
    // The level surfaces have no count of their own and belong to the texture. Their destructor
    // leaves GL and the device's list alone, so they can go before the texture is released.
    for (SurfaceGl* surface : surfaces_)
        delete surface;
    // Must precede untrack(), which clears the device pointer that releaseGl() needs.
    releaseGl();
    untrack();
}

void TextureGl::releaseGl()
{
    if (texture_ && device_) {
        device_->forgetTexture(texture_);
        glDeleteTextures(1, &texture_);
    }
    texture_ = 0;
}

ULONG TextureGl::AddRef() { return ++references_; }

ULONG TextureGl::Release()
{
    ULONG left = --references_;
    if (left == 0)
        delete this;
    return left;
}

HRESULT TextureGl::GetDevice(IDirect3DDevice8** ppDevice)
{
    if (!ppDevice || !device_)
        return D3DERR_INVALIDCALL;
    device_->AddRef();
    *ppDevice = device_;
    return D3D_OK;
}

DWORD TextureGl::SetPriority(DWORD PriorityNew) { return std::exchange(priority_, PriorityNew); }
DWORD TextureGl::GetPriority() { return priority_; }
// Returns the previous value, as Direct3D does. Levels keep their numbers in GL, so uploads to the
// skipped larger levels still reach the right place.
DWORD TextureGl::SetLOD(DWORD LODNew)
{
    DWORD old = lod_;
    // Clamped so that the base level never passes the last one: with four levels, a request for 9
    // becomes 3.
    lod_ = std::min<DWORD>(LODNew, DWORD(levels_.size() - 1));
    if (device_ && texture_) {
        device_->glState().bindTextureForUpdate(kUploadUnit, texture_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, GLint(lod_));
        device_->texturesChanged();
    }
    return old;
}

HRESULT TextureGl::GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc)
{
    if (Level >= levels_.size() || !pDesc)
        return D3DERR_INVALIDCALL;
    pDesc->Format = format_->format;
    pDesc->Type = D3DRTYPE_SURFACE;
    pDesc->Usage = usage_;
    pDesc->Pool = pool_;
    pDesc->Size = rowPitch(*format_, levels_[Level].width) * rowCount(*format_, levels_[Level].height);
    pDesc->MultiSampleType = D3DMULTISAMPLE_NONE;
    pDesc->Width = levels_[Level].width;
    pDesc->Height = levels_[Level].height;
    return D3D_OK;
}

// Hands out the same surface object for repeated requests of a level. It stays in surfaces_ until
// the texture dies, even after the caller releases it.
HRESULT TextureGl::GetSurfaceLevel(UINT Level, IDirect3DSurface8** ppSurfaceLevel)
{
    if (!ppSurfaceLevel)
        return D3DERR_INVALIDCALL;
    *ppSurfaceLevel = nullptr;
    if (Level >= levels_.size())
        return D3DERR_INVALIDCALL;
    if (!surfaces_[Level])
        surfaces_[Level] = new SurfaceGl(this, Level);
    // The reference is counted on the texture, since the surface's own Release() goes there too.
    AddRef();
    *ppSurfaceLevel = surfaces_[Level];
    return D3D_OK;
}

// Hands out a pointer into the level's memory image, not GL memory; UnlockRect() sends the changes
// on. Each level has its own lock, so different levels can be locked at once.
HRESULT TextureGl::LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags)
{
    // The arguments are evaluated before lockTexture() can reject a bad level, so the size lookups
    // guard the index themselves. The unguarded index below relies on that rejection.
    if (!pLockedRect || !device_ ||
        FAILED(callrules::lockTexture(pool_, usage_, format_->format, Level, UINT(levels_.size()),
                                      Level < levels_.size() ? levels_[Level].width : 0,
                                      Level < levels_.size() ? levels_[Level].height : 0, pRect)))
        return D3DERR_INVALIDCALL;
    TextureGl::Level& level = levels_[Level];
    if (level.locked)
        return D3DERR_INVALIDCALL;
    unsigned pitch = rowPitch(*format_, level.width);
    // The image is made zeroed at the first lock and kept afterwards, so a later lock shows what
    // earlier ones wrote.
    if (level.memory.empty())
        level.memory.assign(std::size_t(pitch) * rowCount(*format_, level.height), 0);
    std::size_t offset = 0;
    if (pRect) {
        // Compressed formats are addressed in 4x4 blocks and bytes counts one block. With 8-byte
        // blocks, left 8 and top 4 give one pitch plus 16 bytes.
        if (format_->compressed)
            offset = std::size_t(pRect->top / 4) * pitch + std::size_t(pRect->left / 4) * format_->bytes;
        else
            offset = std::size_t(pRect->top) * pitch + std::size_t(pRect->left) * format_->bytes;
    }
    pLockedRect->Pitch = INT(pitch);
    pLockedRect->pBits = level.memory.data() + offset;
    // Remembered for upload(), which sends just this area for uncompressed formats.
    level.lockedArea = pRect ? *pRect : RECT { 0, 0, LONG(level.width), LONG(level.height) };
    level.locked = true;
    level.readOnly = (Flags & D3DLOCK_READONLY) != 0;
    return D3D_OK;
}

HRESULT TextureGl::UnlockRect(UINT Level)
{
    if (Level >= levels_.size() || !levels_[Level].locked)
        return D3DERR_INVALIDCALL;
    levels_[Level].locked = false;
    // A read-only lock promised no changes, so the GL copy is still current.
    if (!levels_[Level].readOnly)
        upload(Level);
    return D3D_OK;
}

// Copies from the memory image into GL; without a device or texture there is nowhere to copy to
// and the call does nothing.
void TextureGl::upload(UINT index)
{
    if (!device_ || !texture_)
        return;
    const Level& level = levels_[index];
    device_->glState().bindTextureForUpdate(kUploadUnit, texture_);
    // The whole level goes up here, because GL accepts compressed updates only on block boundaries
    // and the locked rectangle is not rounded to them.
    if (format_->compressed) {
        GLsizei size = GLsizei(level.memory.size());
        glCompressedTexSubImage2D(GL_TEXTURE_2D, GLint(index), 0, 0, GLsizei(level.width), GLsizei(level.height),
                                  format_->internalFormat, size, level.memory.data());
    } else {
        // Only the rectangle locked goes up: a font that adds one glyph to a page of its
        // atlas sends that glyph, not the page.
        const RECT& area = level.lockedArea;
        // With a pitch of 1024 and 4 bytes a pixel, an area at left 16, top 2 starts at 2 * 1024 +
        // 64 = 2112.
        const std::size_t offset
            = std::size_t(area.top) * rowPitch(*format_, level.width) + std::size_t(area.left) * format_->bytes;
        // The rows in memory are as long as the level, not the area; without this GL would step by
        // the area's width and shear the image.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(level.width));
        glTexSubImage2D(GL_TEXTURE_2D, GLint(index), area.left, area.top, GLsizei(area.right - area.left),
                        GLsizei(area.bottom - area.top), format_->uploadFormat, format_->uploadType,
                        level.memory.data() + offset);
        // This is context-wide state, and uploads elsewhere that expect tightly packed rows would
        // misread their data if it stayed set.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
}

// ---------------------------------------------------------------------------------------
// Buffers

BufferGl::BufferGl(DeviceGl* device, UINT length, DWORD usage, D3DPOOL pool)
    : TrackedResource(device, pool, pool == D3DPOOL_DEFAULT), memory_(length, 0), usage_(usage)
{
    glGenBuffers(1, &buffer_);
    // The copy-write target takes no part in drawing. Binding to the element array target instead
    // would alter the current vertex array object.
    glBindBuffer(GL_COPY_WRITE_BUFFER, buffer_);
    glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(length), nullptr,
                 (usage & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
}

BufferGl::~BufferGl()
{
    releaseGl();
    untrack();
}

// Both the cached GL state and the device drop the name before it is deleted, as GL may reuse it
// for another buffer. Zeroing buffer_ makes a second call harmless.
void BufferGl::releaseGl()
{
    if (buffer_ && device_) {
        device_->glState().forgetBuffer(buffer_);
        device_->forgetBuffer(buffer_);
        glDeleteBuffers(1, &buffer_);
    }
    buffer_ = 0;
}

// Gives out a pointer into memory_ and notes the range, which unlock() then uploads. One lock at a
// time is allowed, and a failed call leaves the lock state unchanged.
HRESULT BufferGl::lock(UINT offset, UINT size, BYTE** data, DWORD flags)
{
    if (!data || locked_ || !device_)
        return D3DERR_INVALIDCALL;
    // Size 0 means the rest of the buffer: 100 bytes locked from offset 40 give 60. The min keeps
    // an offset past the end from wrapping, and the next check then rejects it.
    if (size == 0)
        size = UINT(memory_.size()) - std::min<UINT>(offset, UINT(memory_.size()));
    // Compares by subtraction because offset + size could overflow and slip through.
    if (offset > memory_.size() || size > memory_.size() - offset)
        return D3DERR_INVALIDCALL;
    locked_ = true;
    readOnly_ = (flags & D3DLOCK_READONLY) != 0;
    lockOffset_ = offset;
    lockSize_ = size;
    if (flags & D3DLOCK_DISCARD) {
        // The old contents are gone: let GL hand out fresh storage instead of waiting.
        glBindBuffer(GL_COPY_WRITE_BUFFER, buffer_);
        glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(memory_.size()), nullptr, GL_DYNAMIC_DRAW);
        // The fresh storage has undefined contents, so unlock() must send the entire image and not
        // just the range asked for. The caller's pointer still starts at its own offset.
        lockOffset_ = 0;
        lockSize_ = UINT(memory_.size());
    }
    *data = memory_.data() + offset;
    return D3D_OK;
}

HRESULT BufferGl::unlock()
{
    if (!locked_)
        return D3DERR_INVALIDCALL;
    locked_ = false;
    // A lock at the very end of the buffer has size 0 and leaves nothing to send.
    if (!readOnly_ && buffer_ && lockSize_ > 0) {
        glBindBuffer(GL_COPY_WRITE_BUFFER, buffer_);
        glBufferSubData(GL_COPY_WRITE_BUFFER, GLintptr(lockOffset_), GLsizeiptr(lockSize_),
                        memory_.data() + lockOffset_);
    }
    return D3D_OK;
}

HRESULT BufferGl::getDevice(IDirect3DDevice8** device) const
{
    if (!device || !device_)
        return D3DERR_INVALIDCALL;
    device_->AddRef();
    *device = device_;
    return D3D_OK;
}

VertexBufferGl::VertexBufferGl(DeviceGl* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
    : BufferResourceGl(device, length, usage, pool), fvf_(fvf)
{
}

HRESULT VertexBufferGl::GetDesc(D3DVERTEXBUFFER_DESC* pDesc)
{
    if (!pDesc)
        return D3DERR_INVALIDCALL;
    pDesc->Format = D3DFMT_VERTEXDATA;
    pDesc->Type = D3DRTYPE_VERTEXBUFFER;
    pDesc->Usage = usage_;
    pDesc->Pool = pool_;
    pDesc->Size = length();
    pDesc->FVF = fvf_;
    return D3D_OK;
}

IndexBufferGl::IndexBufferGl(DeviceGl* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : BufferResourceGl(device, length, usage, pool), format_(format)
{
}

HRESULT IndexBufferGl::GetDesc(D3DINDEXBUFFER_DESC* pDesc)
{
    if (!pDesc)
        return D3DERR_INVALIDCALL;
    pDesc->Format = format_;
    pDesc->Type = D3DRTYPE_INDEXBUFFER;
    pDesc->Usage = usage_;
    pDesc->Pool = pool_;
    pDesc->Size = length();
    return D3D_OK;
}

} // namespace gl
