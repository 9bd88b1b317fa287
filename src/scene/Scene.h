// A scene: its materials and its object hierarchy, read from one scene file
// ("SCNE"), with the typed lists the renderer walks.
#pragma once

#include "gfx/d3d8.h"
#include "gpu/StateBlock.h"
#include "scene/Material.h"
#include "scene/Overrides.h"
#include "scene/SceneLoadContext.h"
#include "scene/SceneObjects.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr std::uint32_t sceneMagic = 0x454E4353; // "SCNE"
constexpr std::uint16_t sceneVersion = 560;
constexpr std::uint16_t noObjectIndex = 0xFFFF;
// Projector bits start at 8 and must stay below the render-flag bit 31.
constexpr std::size_t maxProjectorsPerScene = 28;
// The most particles one particle system may hold (its maximum count): about 30 MB of
// particles and 100 MB of vertices to draw them. The file format allows 2^31 - 1,
// which no memory holds; a scene asking for more is refused when it loads.
constexpr std::int32_t maxParticlesPerSystem = 1048576;

// The text thrown when a scene file's content is wrong.
std::string sceneLoadError(const std::string& sceneName, const std::string& reason, std::int32_t id);

class Scene {
public:
    Scene();
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Reads the scene file named `name` from the context's files; its meshes register
    // their geometry names in `geometries`. Throws on any error, leaving the scene
    // empty; the override lists may be null.
    void load(const SceneLoadContext& context, GeometryTable& geometries,
        const std::vector<MaterialOverride>* materialOverrides,
        const std::vector<ProjectorOverride>* projectorOverrides,
        const std::vector<ParticleOverride>* particleOverrides);
    // The same over bytes already at hand (tools, tests).
    void loadFrom(const std::uint8_t* data, std::size_t size,
        const std::vector<MaterialOverride>* materialOverrides,
        const std::vector<ProjectorOverride>* projectorOverrides,
        const std::vector<ParticleOverride>* particleOverrides, const SceneLoadContext& context = {});

    void clear();
    // Deletes the scene's and its materials' state blocks (before a device reset and
    // when the effect drawing the scene ends); the next drawing records them again.
    void releaseStateBlocks();
    // Back to how the scene was just loaded, for a timeline that starts again: no
    // particles, nothing posed.
    void rewind();

    std::vector<Camera*> cameras;
    std::vector<Light*> lights;
    std::vector<Projector*> projectors;
    std::vector<VisualObject*> opaqueObjects;
    std::vector<VisualObject*> blendedObjects;
    std::vector<std::unique_ptr<SceneObject>> roots;
    std::vector<Material> materials;
    std::vector<ParticleSystem*> particleSystems;
    std::int32_t lastTime = -1;
    std::string name;
    std::uint32_t fogStartPercent = 100;
    D3DCOLOR backgroundColour = 0x00000000;
    D3DCOLOR fogColour = 0x00FFFFFF;
    D3DCOLOR ambientColour = 0x00404040;
    // Recorded by the renderer: ambient and fog states, and every scene light off.
    StateBlock sceneStateBlock;
    StateBlock lightsOffStateBlock;
    bool stateBlocksDirty = false;
};
