// Textures, surfaces and buffers of the recording device: they hold real memory, so that
// locks work and tests can read back what was written, and they keep the counts that
// Direct3D 8's lifetime rules depend on.
#pragma once

#include "gfx/d3d8.h"
#include "gfx/recording/CallLog.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace recording {

class RecordingDevice;
class RecordedResource;

// What the device and its resources share; it outlives the device while resources live.
struct DeviceCore {
    std::shared_ptr<CallLog> log;
    RecordingDevice* device = nullptr;
    std::set<RecordedResource*> live;
    int nextLabel = 1;
};

// Common part of every recorded object. The application's references (AddRef/Release)
// and the device's own (bindings such as SetTexture) are counted apart: Reset refuses to
// run while the application holds a default-pool resource, as Direct3D 8 demands.
class RecordedResource {
public:
    RecordedResource(std::shared_ptr<DeviceCore> core, std::string label, D3DPOOL pool, bool ownedByDevice);
    virtual ~RecordedResource();
    RecordedResource(const RecordedResource&) = delete;
    RecordedResource& operator=(const RecordedResource&) = delete;

    const std::string& label() const { return label_; }
    D3DPOOL pool() const { return pool_; }
    const std::shared_ptr<DeviceCore>& core() const { return core_; }
    virtual ULONG addPublic();
    virtual ULONG releasePublic();
    virtual void addPrivate();
    virtual void releasePrivate();
    virtual ULONG publicReferences() const { return publicRefs_; }
    // A mip level of a texture: counted with its texture, not on its own.
    virtual bool isSubresource() const { return false; }

protected:
    CallLog& log() { return *core_->log; }
    std::size_t record(const char* name, std::vector<std::string> arguments, HRESULT* injected);
    HRESULT deviceOf(IDirect3DDevice8** ppDevice);
    void destroyIfUnused();

    std::shared_ptr<DeviceCore> core_;

private:
    std::string label_;
    D3DPOOL pool_;
    bool ownedByDevice_;
    ULONG publicRefs_ = 1;
    ULONG privateRefs_ = 0;
};

// The pixels of one surface or mip level.
struct PixelStore {
    D3DFORMAT format = D3DFMT_UNKNOWN;
    UINT width = 0;
    UINT height = 0;
    UINT pitch = 0;
    std::vector<std::uint8_t> bytes;
    bool locked = false;

    void allocate(D3DFORMAT format, UINT width, UINT height);
    std::size_t size() const;
    HRESULT lock(D3DLOCKED_RECT* pLockedRect, const RECT* pRect);
    HRESULT unlock();
};

class RecordingTexture;

class RecordingSurface final : public IDirect3DSurface8, public RecordedResource {
public:
    // A standalone surface (render target, depth-stencil surface, back buffer).
    RecordingSurface(std::shared_ptr<DeviceCore> core, std::string label, DWORD usage, D3DFORMAT format, UINT width,
                     UINT height, bool ownedByDevice);
    // A mip level of a texture: it shares the texture's references and memory.
    RecordingSurface(RecordingTexture& container, UINT level);

    ULONG AddRef() override { return addPublic(); }
    ULONG Release() override { return releasePublic(); }
    HRESULT GetDevice(IDirect3DDevice8** ppDevice) override;
    HRESULT GetDesc(D3DSURFACE_DESC* pDesc) override;
    HRESULT LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
    HRESULT UnlockRect() override;

    ULONG addPublic() override;
    ULONG releasePublic() override;
    void addPrivate() override;
    void releasePrivate() override;
    ULONG publicReferences() const override;
    bool isSubresource() const override { return container_ != nullptr; }

    DWORD usage() const { return usage_; }
    PixelStore& pixels();
    RecordingTexture* container() const { return container_; }
    bool isRenderTarget() const { return usage_ & D3DUSAGE_RENDERTARGET; }
    bool isDepthStencil() const { return usage_ & D3DUSAGE_DEPTHSTENCIL; }

private:
    RecordingTexture* container_ = nullptr;
    UINT level_ = 0;
    DWORD usage_ = 0;
    PixelStore own_;
};

class RecordingTexture final : public IDirect3DTexture8, public RecordedResource {
public:
    RecordingTexture(std::shared_ptr<DeviceCore> core, UINT width, UINT height, UINT levels, DWORD usage,
                     D3DFORMAT format, D3DPOOL pool);
    ~RecordingTexture() override;

    ULONG AddRef() override { return addPublic(); }
    ULONG Release() override { return releasePublic(); }
    HRESULT GetDevice(IDirect3DDevice8** ppDevice) override { return deviceOf(ppDevice); }
    DWORD SetPriority(DWORD PriorityNew) override;
    DWORD GetPriority() override { return priority_; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD SetLOD(DWORD LODNew) override;
    DWORD GetLOD() override { return lod_; }
    DWORD GetLevelCount() override { return DWORD(levels_.size()); }
    HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
    HRESULT GetSurfaceLevel(UINT Level, IDirect3DSurface8** ppSurfaceLevel) override;
    HRESULT LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
    HRESULT UnlockRect(UINT Level) override;
    HRESULT AddDirtyRect(const RECT* pDirtyRect) override;

    DWORD usage() const { return usage_; }
    D3DFORMAT format() const { return format_; }
    PixelStore& level(UINT index) { return levels_[index]; }
    RecordingSurface& surface(UINT index) { return *surfaces_[index]; }
    void describe(UINT level, D3DSURFACE_DESC* pDesc) const;

private:
    DWORD usage_;
    D3DFORMAT format_;
    DWORD priority_ = 0;
    DWORD lod_ = 0;
    std::vector<PixelStore> levels_;
    std::vector<std::unique_ptr<RecordingSurface>> surfaces_;
};

// Vertex and index buffers differ only in their description.
template <class Interface, class Desc>
class RecordingBuffer final : public Interface, public RecordedResource {
public:
    RecordingBuffer(std::shared_ptr<DeviceCore> core, const char* kind, UINT length, DWORD usage, D3DFORMAT format,
                    DWORD fvf, D3DPOOL pool);

    ULONG AddRef() override { return addPublic(); }
    ULONG Release() override { return releasePublic(); }
    HRESULT GetDevice(IDirect3DDevice8** ppDevice) override { return deviceOf(ppDevice); }
    DWORD SetPriority(DWORD PriorityNew) override;
    DWORD GetPriority() override { return priority_; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override;
    HRESULT Lock(UINT OffsetToLock, UINT SizeToLock, BYTE** ppbData, DWORD Flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(Desc* pDesc) override;

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::string kind_;
    DWORD usage_;
    D3DFORMAT format_;
    DWORD fvf_;
    DWORD priority_ = 0;
    bool locked_ = false;
    std::vector<std::uint8_t> bytes_;
};

using RecordingVertexBuffer = RecordingBuffer<IDirect3DVertexBuffer8, D3DVERTEXBUFFER_DESC>;
using RecordingIndexBuffer = RecordingBuffer<IDirect3DIndexBuffer8, D3DINDEXBUFFER_DESC>;

// The recorded object behind an interface pointer of this implementation, or null.
RecordedResource* recordedResource(IUnknown* object);
// "NULL" or the object's label.
std::string labelOf(IUnknown* object);

} // namespace recording
