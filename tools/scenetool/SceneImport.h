// `scenetool import`: a model read through Assimp turned into scene data.
#pragma once

#include "scene/SceneProject.h"

#include <string>

struct ImportOptions {
    std::string name; // scene name; default: the model's file name without extension
    // Largest angle (radians) between two rotation samples: rotations are
    // resampled so that Euler segments stay close to the model's interpolation.
    float maxRotationStep = 0.035f;
    std::uint32_t maxTrianglesPerGeometry = 65535;
};

bool importModel(const std::string& path, const ImportOptions& options, SceneProject& project, std::string& error);

// The Euler angles (x, y, z) of a row-vector rotation matrix composed as
// Rx * Rz * Ry, the order the transform controller applies them in; `near` picks,
// among the equivalent triples, the one closest to it (no flips between keys).
D3DXVECTOR3 eulerFromMatrix(const D3DXMATRIX& rotation, const D3DXVECTOR3& near);
