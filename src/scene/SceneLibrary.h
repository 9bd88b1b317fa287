// Every scene of the demo, the table of the geometries their meshes use and the
// shared vertex and index buffers that hold those geometries.
#pragma once

#include "gfx/d3d8.h"
#include "scene/Geometry.h"
#include "scene/Overrides.h"
#include "scene/Scene.h"
#include "scene/SceneLoadContext.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// One entry of scenes.bin: a scene file with its settings and overrides.
struct SceneListEntry {
    std::string name;
    std::uint8_t fogStartPercent = 100;
    D3DCOLOR backgroundColour = 0;
    D3DCOLOR fogColour = 0x00FFFFFF;
    D3DCOLOR ambientColour = 0x00404040;
    std::vector<MaterialOverride> materialOverrides;
    std::vector<ProjectorOverride> projectorOverrides;
    std::vector<ParticleOverride> particleOverrides;
};

class SceneReader;
// Reads one entry of scenes.bin ("Damaged data" when it ends inside it).
SceneListEntry readSceneListEntry(SceneReader& reader);

class SceneLibrary {
public:
    // The library, created empty on first use.
    static SceneLibrary& instance();
    // Destroys the library (application shutdown); the next instance() makes a new one.
    static void destroyInstance();

    SceneLibrary() = default;
    ~SceneLibrary();
    SceneLibrary(const SceneLibrary&) = delete;
    SceneLibrary& operator=(const SceneLibrary&) = delete;

    // Reads scenes.bin, every scene it lists, then every geometry.
    void loadAll(const SceneLoadContext& context);
    // Reads every registered geometry file into the shared buffers on the context's
    // device, then lets the visual objects of every scene find their geometry.
    void loadGeometries(const SceneLoadContext& context);

    // The scene stored under exactly this name (case-sensitive), or null.
    Scene* find(const char* name) const;

    // Sets a name's geometry to the empty one, creating the entry if absent.
    Geometry& registerGeometry(const std::string& name);
    Geometry* findGeometry(const std::string& name);

    std::map<std::string, std::unique_ptr<Scene>> scenes;
    GeometryTable geometries;
    std::vector<IDirect3DVertexBuffer8*> vertexBuffers;
    std::vector<IDirect3DIndexBuffer8*> indexBuffers;

private:
    void releaseBuffers();

    // Each geometry file by the first scene that names it, for telling where a
    // failure is.
    std::map<std::string, std::string> geometryScenes_;
};

inline SceneLibrary& theSceneLibrary()
{
    return SceneLibrary::instance();
}
