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
#include <set>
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

    // Reads scenes.bin, every scene it lists, then every geometry. Scenes shared with
    // the context's earlier library keep finding their geometries there until
    // prepareObjects.
    void loadAll(const SceneLoadContext& context);
    // Reads every registered geometry file into the shared buffers on the context's
    // device (keeping instead the earlier geometries the context offers), then lets the
    // visual objects of every scene find their geometry.
    void loadGeometries(const SceneLoadContext& context);

    // Lets the visual objects of every scene, shared ones included, find their geometry
    // in this library (when it is put in use).
    void prepareObjects();

    // The scene stored under exactly this name (case-sensitive), or null.
    Scene* find(const char* name) const;

    // Sets a name's geometry to the empty one, creating the entry if absent.
    Geometry& registerGeometry(const std::string& name);
    Geometry* findGeometry(const std::string& name);

    // Shared with the library of a later load when neither the file nor the entry changed.
    std::map<std::string, std::shared_ptr<Scene>> scenes;
    GeometryTable geometries;
    std::vector<IDirect3DVertexBuffer8*> vertexBuffers;
    std::vector<IDirect3DIndexBuffer8*> indexBuffers;
    // The scenes loadAll read from their files, and the geometries the last
    // loadGeometries read from theirs (the others were kept from an earlier library).
    std::vector<std::string> scenesRead;
    std::vector<std::string> geometriesRead;

private:
    void releaseBuffers();
    void loadScene(const SceneLoadContext& context, const SceneListEntry& entry);
    bool shareEarlierScene(
        const SceneLoadContext& context, const std::string& name, const std::vector<std::uint8_t>& entry);
    std::set<std::string> keepEarlierGeometries(const SceneLoadContext& context);
    void prepare(Scene& scene);

    // Each scene's scenes.bin entry, as bytes, and the geometry files it names.
    std::map<std::string, std::vector<std::uint8_t>> entries_;
    std::map<std::string, std::vector<std::string>> sceneGeometries_;
    // The scenes taken from an earlier library.
    std::set<std::string> shared_;

    // Each geometry file by the first scene that names it, for telling where a
    // failure is.
    std::map<std::string, std::string> geometryScenes_;
};

inline SceneLibrary& theSceneLibrary()
{
    return SceneLibrary::instance();
}
