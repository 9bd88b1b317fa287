// A model run through the importer library and loaded back by the scene reader, as the
// player would load it, for the import tests.
#pragma once

#include "SceneImport.h"
#include "scene/Scene.h"
#include "scene/SceneObjects.h"

#include <algorithm>
#include <cmath>
#include <string>

inline std::string fixtureModel(const std::string& name)
{
    return std::string(MOONQUARRY_SOURCE_DIR) + "/tests/fixtures/models/" + name;
}

inline D3DXVECTOR3 worldPosition(const SceneObject& object)
{
    return D3DXVECTOR3(object.world._41, object.world._42, object.world._43);
}

inline D3DXVECTOR3 normalised(const D3DXVECTOR3& v)
{
    // The length must not be zero: two objects at the same position have no direction between
    // them, and the division then gives no usable vector.
    return v / D3DXVec3Length(&v);
}

// Where an aiming object looks: from its world position toward its target's.
inline D3DXVECTOR3 aimDirection(const SceneObject& object, const SceneObject& target)
{
    return normalised(worldPosition(target) - worldPosition(object));
}

// The constructor imports the model, serialises the project's first scene to bytes in memory and
// loads those bytes into scene, so a test sees what survives the file format. Check imported
// before anything else: on failure scene stays empty and error holds the reason.
struct ImportedModel {
    SceneProject project;
    Scene scene;
    std::string error;
    bool imported = false;

    explicit ImportedModel(const std::string& path, const ImportOptions& options = {})
    {
        imported = importModel(path, options, project, error);
        if (!imported)
            return;
        const auto bytes = scenefile::writeSceneFile(project.scenes.at(0).file);
        scene.name = project.scenes[0].entry.name;
        scene.loadFrom(bytes.data(), bytes.size(), nullptr, nullptr, nullptr);
    }

    // Fills in the world matrix of every object for one time. worldPosition and aimDirection read
    // those matrices, so call this first, and again for each new time.
    void pose(std::int32_t time)
    {
        ID3DXMatrixStack* stack = nullptr;
        D3DXCreateMatrixStack(0, &stack);
        for (auto& root : scene.roots)
            poseObject(*root, time, stack);
        stack->Release();
    }

    // How many warnings contain the text.
    std::size_t warnings(const std::string& text) const
    {
        return std::size_t(std::count_if(project.warnings.begin(), project.warnings.end(),
            [&](const std::string& w) { return w.find(text) != std::string::npos; }));
    }

    std::string allWarnings() const
    {
        std::string all;
        for (const std::string& w : project.warnings)
            all += w + "\n";
        return all;
    }

private:
    static void poseObject(SceneObject& object, std::int32_t time, ID3DXMatrixStack* stack)
    {
        // Push copies the parent's matrix, so the update builds on it and the matching Pop gives
        // the next sibling the same starting point.
        stack->Push();
        object.update(time, stack);
        // Taken after the update and before the children, while the top is still this object's own
        // matrix.
        object.world = *stack->GetTop();
        for (auto& child : object.children)
            poseObject(*child, time, stack);
        stack->Pop();
    }
};
