// One Assimp mesh turned into geometry files: split under the 16-bit index limit and,
// for a skinned mesh, into pieces of at most four bones each.
#pragma once

#include "scene/SceneWriter.h"

#include <cstdint>
#include <vector>

struct aiMesh;

enum class BoneGrouping {
    Packed, // triangles whose bones fit together share a piece
    PerBoneSet, // one piece per distinct bone set (for comparison only)
};

struct MeshPiece {
    scenefile::GeometryFile geometry;
    std::vector<unsigned> bones; // the mesh's bone indices, in blend-weight order
};

struct MeshSplit {
    std::vector<MeshPiece> pieces;
    bool reducedBones = false; // some triangles touched more than four bones
    bool unweightedVertices = false; // some skinned vertices had no weight in their piece
};

MeshSplit splitMesh(const aiMesh& mesh, BoneGrouping grouping, std::uint32_t maxTrianglesPerGeometry);
