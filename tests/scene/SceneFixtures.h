// Helpers for the scene tests: an in-memory set of data files standing in for
// the archive, and small scene descriptions to start from.
#pragma once

#include "archive/FileTable.h"
#include "gfx/ComPtr.h"
#include "gfx/PresentParameters.h"
#include "gfx/recording/RecordingDevice.h"
#include "gfx/recording/RecordingDirect3D.h"
#include "scene/SceneLibrary.h"
#include "scene/SceneLoadContext.h"
#include "scene/SceneWriter.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// Data files for the loaders: `publish` puts them into a file table, as the
// archive would. The library starts and ends empty.
class TestDataFiles {
public:
    TestDataFiles() { SceneLibrary::destroyInstance(); }
    ~TestDataFiles()
    {
        table.reset();
        SceneLibrary::destroyInstance();
    }
    void publish()
    {
        FileTable::Entries entries;
        for (const auto& [name, bytes] : files)
            entries[name] = FileData(bytes.data(), bytes.size());
        table = std::make_unique<FileTable>(std::move(entries));
    }
    // What the loaders are given: the published files (none before publish) and the device.
    SceneLoadContext context(IDirect3DDevice8* device = nullptr) const
    {
        SceneLoadContext context;
        context.files = table.get();
        context.device = device;
        return context;
    }
    std::map<std::string, std::vector<std::uint8_t>> files;
    std::unique_ptr<FileTable> table;
};

// A recording device for the loaders that make buffers and the state blocks.
class RecordingDeviceScope {
public:
    RecordingDeviceScope()
    {
        direct3d = recording::createRecordingDirect3D();
        D3DPRESENT_PARAMETERS p = windowedPresentParameters(640, 480, D3DFMT_UNKNOWN);
        direct3d->CreateDevice(
            0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, device.addressOf());
        direct3d->log().clear();
    }
    ComPtr<recording::RecordingDirect3D> direct3d;
    ComPtr<IDirect3DDevice8> device;
};

// A scenes.bin entry with the default settings and no overrides.
inline SceneListEntry listEntry(std::string name)
{
    SceneListEntry entry;
    entry.name = std::move(name);
    return entry;
}

// A camera aimed at a dummy node: the least a scene needs to load.
inline scenefile::SceneFile minimalScene()
{
    scenefile::SceneFile scene;
    scenefile::ObjectRecord target;
    target.kind = 0;
    scenefile::ObjectRecord camera;
    camera.kind = 5;
    camera.target = 0;
    camera.far = 500.0f;
    scene.objects = { target, camera };
    return scene;
}

inline scenefile::ObjectRecord objectOfKind(ObjectKind kind, std::uint16_t parent = 0xFFFF)
{
    scenefile::ObjectRecord object;
    object.kind = std::uint8_t(kind);
    object.parent = parent;
    return object;
}

// Loads a scene from the given description; returns the error text, or "" on success.
inline std::string loadScene(Scene& scene, const std::vector<std::uint8_t>& bytes,
    const std::vector<MaterialOverride>* materials = nullptr,
    const std::vector<ProjectorOverride>* projectors = nullptr,
    const std::vector<ParticleOverride>* particles = nullptr, const SceneLoadContext& context = {})
{
    try {
        scene.loadFrom(bytes.data(), bytes.size(), materials, projectors, particles, context);
    } catch (const char* text) {
        return text;
    } catch (const std::string& text) {
        return text;
    }
    return "";
}
