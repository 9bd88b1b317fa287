// `scenetool import`: a model read through Assimp turned into scene data.
#pragma once

#include "ImportMeshes.h"
#include "scene/SceneProject.h"

#include <string>
#include <vector>

struct ImportOptions {
    std::string name; // scene name; default: the model's file name without extension
    // The animation to import: its name, as listAnimations gives it, or "#N" for the
    // one at place N from 0. Empty: the first.
    std::string animation;
    // A model without lights gets one key light.
    bool defaultLight = true;
    // Largest angle (radians) between two rotation samples: rotations are
    // resampled so that Euler segments stay close to the model's interpolation.
    float maxRotationStep = 0.035f;
    std::uint32_t maxTrianglesPerGeometry = 65535;
    BoneGrouping boneGrouping = BoneGrouping::Packed;
};

// Reads the model and adds its scene, geometry, textures and object list to the
// project, every file named starting with the scene's name. Returns false with a
// message naming the model when nothing useful can be made of it.
bool importModel(
    const std::string& path, const ImportOptions& options, SceneProject& project, std::string& error);

// The names of the model's animations in file order; an animation without a name
// is listed as "#N", N its position from 0.
bool listAnimations(const std::string& path, std::vector<std::string>& names, std::string& error);

// The Euler angles (x, y, z) of a row-vector rotation matrix composed as
// Rx * Rz * Ry, the order the transform controller applies them in; `near` picks,
// among the equivalent triples, the one closest to it (no flips between keys).
D3DXVECTOR3 eulerFromMatrix(const D3DXMATRIX& rotation, const D3DXVECTOR3& near);
