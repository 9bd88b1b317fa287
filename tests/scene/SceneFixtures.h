// Helpers for the scene tests: an in-memory set of data files standing in for
// the archive, and small scene descriptions to start from.
#pragma once

#include "scene/SceneEnvironment.h"
#include "scene/SceneLibrary.h"
#include "scene/SceneWriter.h"

#include <map>
#include <string>
#include <vector>

// Serves data files from memory while it lives; every file can be taken once
// with content, as from the archive.
class TestDataFiles {
public:
    TestDataFiles()
    {
        SceneLibrary::destroyInstance();
        setSceneDataSource([this](const std::string& name, std::vector<std::uint8_t>& bytes) {
            ++takes[name];
            const auto it = files.find(name);
            if (it == files.end())
                return false;
            bytes = std::move(it->second);
            it->second.clear();
            return true;
        });
    }
    ~TestDataFiles()
    {
        setSceneDataSource({});
        SceneLibrary::destroyInstance();
    }
    std::map<std::string, std::vector<std::uint8_t>> files;
    std::map<std::string, int> takes;
};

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
    const std::vector<ParticleOverride>* particles = nullptr)
{
    try {
        scene.loadFrom(bytes.data(), bytes.size(), materials, projectors, particles);
    } catch (const char* text) {
        return text;
    } catch (const std::string& text) {
        return text;
    }
    return "";
}
