// Textures, surfaces, vertex and index buffers of the OpenGL device. Every resource keeps a
// memory image where Direct3D lets it be locked; GL objects are freed when the resource
// dies or when its device goes away first.
#pragma once

#include "gfx/d3d8.h"
#include "gfx/gl/GlFormats.h"

#include <epoxy/gl.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace gl {

class DeviceGl;

// What the device knows of each live resource: it frees their GL objects if it dies first.
class TrackedResource {
public:
    virtual void releaseGl() = 0;
    DeviceGl* device() const { return device_; }
    D3DPOOL pool() const { return pool_; }
    bool countsForReset() const { return countsForReset_; }

    // The device is going away: GL objects are gone, calls fail from now on.
    void orphan() { releaseGl(); device_ = nullptr; }

protected:
    TrackedResource(DeviceGl* device, D3DPOOL pool, bool countsForReset);
    virtual ~TrackedResource();
    void untrack();

    DeviceGl* device_;
    D3DPOOL pool_;
    bool countsForReset_;
};

class TextureGl;

class SurfaceGl final : public IDirect3DSurface8, public TrackedResource {
public:
    // A surface of its own (render target, depth-stencil, back buffer).
    SurfaceGl(DeviceGl* device, UINT width, UINT height, DWORD usage, const FormatInfo& format, bool lockable,
              bool countsForReset);
    // Mip level `level` of a texture; shares the texture's reference count.
    SurfaceGl(TextureGl* container, UINT level);

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice8** ppDevice) override;
    HRESULT GetDesc(D3DSURFACE_DESC* pDesc) override;
    HRESULT LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
    HRESULT UnlockRect() override;

    void releaseGl() override;
    GLuint glTexture() const;
    UINT glLevel() const { return level_; }
    UINT width() const { return width_; }
    UINT height() const { return height_; }
    const FormatInfo& format() const { return *format_; }
    DWORD usage() const { return usage_; }
    TextureGl* container() const { return container_; }
    // Recreates the GL storage (a back buffer after Reset).
    void resize(UINT width, UINT height, const FormatInfo& format);

    ~SurfaceGl() override; // only the container or the last Release deletes

private:
    void allocate();

    TextureGl* container_ = nullptr;
    UINT level_ = 0;
    UINT width_, height_;
    DWORD usage_;
    const FormatInfo* format_;
    bool lockable_ = false;
    GLuint texture_ = 0;
    ULONG references_ = 1;
    std::vector<std::uint8_t> lockMemory_;
    bool locked_ = false;
};

class TextureGl final : public IDirect3DTexture8, public TrackedResource {
public:
    TextureGl(DeviceGl* device, UINT width, UINT height, UINT levels, DWORD usage, const FormatInfo& format,
              D3DPOOL pool);

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice8** ppDevice) override;
    DWORD SetPriority(DWORD PriorityNew) override;
    DWORD GetPriority() override;
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD SetLOD(DWORD LODNew) override;
    DWORD GetLOD() override { return lod_; }
    DWORD GetLevelCount() override { return DWORD(levels_.size()); }
    HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
    HRESULT GetSurfaceLevel(UINT Level, IDirect3DSurface8** ppSurfaceLevel) override;
    HRESULT LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
    HRESULT UnlockRect(UINT Level) override;
    HRESULT AddDirtyRect(const RECT*) override { return D3D_OK; }

    void releaseGl() override;
    GLuint glTexture() const { return texture_; }
    const FormatInfo& format() const { return *format_; }
    DWORD usage() const { return usage_; }
    UINT levelWidth(UINT level) const { return levels_[level].width; }
    UINT levelHeight(UINT level) const { return levels_[level].height; }

private:
    ~TextureGl() override;
    struct Level {
        UINT width, height;
        std::vector<std::uint8_t> memory; // managed textures keep their image for locking
        bool locked = false;
        bool readOnly = false;
        RECT lockedArea {}; // what the lock may have changed
    };
    void upload(UINT level);

    std::vector<Level> levels_;
    std::vector<SurfaceGl*> surfaces_;
    DWORD usage_;
    const FormatInfo* format_;
    GLuint texture_ = 0;
    ULONG references_ = 1;
    DWORD priority_ = 0, lod_ = 0;
};

// Vertex and index buffers share everything but their description.
class BufferGl : public TrackedResource {
public:
    BufferGl(DeviceGl* device, UINT length, DWORD usage, D3DPOOL pool);
    GLuint glBuffer() const { return buffer_; }
    UINT length() const { return UINT(memory_.size()); }
    const std::uint8_t* memory() const { return memory_.data(); }
    void releaseGl() override;

protected:
    ~BufferGl() override;
    HRESULT lock(UINT offset, UINT size, BYTE** data, DWORD flags);
    HRESULT unlock();
    HRESULT getDevice(IDirect3DDevice8** device) const;

    std::vector<std::uint8_t> memory_;
    DWORD usage_;
    GLuint buffer_ = 0;
    bool locked_ = false;
    bool readOnly_ = false;
    UINT lockOffset_ = 0, lockSize_ = 0;
};

// The interface side both buffer kinds share.
template <class Interface, D3DRESOURCETYPE kType>
class BufferResourceGl : public Interface, public BufferGl {
public:
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override
    {
        ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT GetDevice(IDirect3DDevice8** ppDevice) override { return getDevice(ppDevice); }
    DWORD SetPriority(DWORD PriorityNew) override { return std::exchange(priority_, PriorityNew); }
    DWORD GetPriority() override { return priority_; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return kType; }
    HRESULT Lock(UINT OffsetToLock, UINT SizeToLock, BYTE** ppbData, DWORD Flags) override
    {
        return lock(OffsetToLock, SizeToLock, ppbData, Flags);
    }
    HRESULT Unlock() override { return unlock(); }

protected:
    using BufferGl::BufferGl;

private:
    ULONG references_ = 1;
    DWORD priority_ = 0;
};

class VertexBufferGl final : public BufferResourceGl<IDirect3DVertexBuffer8, D3DRTYPE_VERTEXBUFFER> {
public:
    VertexBufferGl(DeviceGl* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* pDesc) override;

private:
    DWORD fvf_;
};

class IndexBufferGl final : public BufferResourceGl<IDirect3DIndexBuffer8, D3DRTYPE_INDEXBUFFER> {
public:
    IndexBufferGl(DeviceGl* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* pDesc) override;
    D3DFORMAT indexFormat() const { return format_; }

private:
    D3DFORMAT format_;
};

} // namespace gl
