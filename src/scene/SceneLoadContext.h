// What the scene loaders are given: the data files, the device with its limits, the
// shadow-map pool the projectors reserve from, where meshes register their geometry
// and where progress goes. The player fills it from its display and file table;
// tools and tests make their own.
#pragma once

#include "gfx/d3d8.h"
#include "platform/LoadingProgress.h"
#include "scene/Geometry.h"

#include <functional>
#include <string>

class DeviceProfile;
class FileData;
class FileTable;
class SceneLibrary;

struct SceneDeviceLimits {
    DWORD maxTextureBlendStages = 8;
    DWORD maxSimultaneousTextures = 8;
    DWORD maxPrimitiveCount = 0xFFFFF;
    DWORD maxVertexIndex = 0xFFFFF;
    DWORD usageRigid = 0; // usage flag for vertices without blend weights
    DWORD usageBlended = 0; // and with them

    // The limits of the device a profile describes.
    static SceneDeviceLimits of(const DeviceProfile& profile);
};

// Shadow-map reservation, as the projectors of a scene ask for it while loading.
class ShadowMapReserver {
public:
    virtual ~ShadowMapReserver() = default;
    virtual void rewind() = 0;
    // An entry index, or -1 when no shadow map can be had.
    virtual int reserve(bool wantDepth) = 0;
};

// Where loading has got to, kept up to date by the loaders so that a failure can be
// told with its place: the scene and data file being read, and the object record.
struct SceneLoadPlace {
    std::string scene; // for a geometry file: the first scene that names it
    std::string file;
    int record = -1; // object record of a scene file; -1 elsewhere
};

struct SceneLoadContext {
    // The archive's files; none: every file is missing.
    FileTable* files = nullptr;
    SceneDeviceLimits limits;
    // Where the geometry buffers are made; none: loading geometries makes no buffers.
    IDirect3DDevice8* device = nullptr;
    // None: nothing is reserved.
    ShadowMapReserver* shadowMaps = nullptr;
    // Where meshes register the geometry files they name; none: not registered.
    GeometryTable* geometries = nullptr;
    LoadingProgress progress;
    // None: not kept.
    SceneLoadPlace* place = nullptr;
    // What an earlier load made, to keep instead of reading again what `fileUnchanged`
    // says did not change: a scene of the same file and scenes.bin entry is shared with
    // it, a geometry of the same file keeps its place in the earlier buffers. None:
    // everything is read.
    const SceneLibrary* earlier = nullptr;
    std::function<bool(const std::string& name)> fileUnchanged;
    // Scenes hold the indices of the shadow maps they reserved: they are shared only
    // when `shadowMaps` reserves from the earlier library's pool.
    bool sameShadowMaps = false;

    // Moves a data file's bytes out of the file table; false when it is absent.
    bool takeFile(const std::string& name, FileData& bytes) const;
};
