// Packing a skinned mesh's triangles into pieces the device can blend: each piece
// draws with at most four bone matrices, so triangles whose bones fit together
// share a piece.
#pragma once

#include <cstddef>
#include <vector>

struct BoneGroup {
    std::vector<unsigned> bones; // ascending
    std::vector<unsigned> triangles; // ascending
};

// Triangles grouped into few pieces of at most `maxBones` bones each. `triangleBones`
// gives each triangle's bones (each list at most `maxBones` long); triangles without
// bones join any piece. Greedy: the distinct bone sets, largest first, each go to the
// piece whose bone list grows least, or start a new one.
std::vector<BoneGroup> packBoneGroups(
    const std::vector<std::vector<unsigned>>& triangleBones, std::size_t maxBones);

// One piece per distinct bone set, with no packing: how skinned meshes were split
// before, kept to compare against.
std::vector<BoneGroup> groupByBoneSet(const std::vector<std::vector<unsigned>>& triangleBones);
