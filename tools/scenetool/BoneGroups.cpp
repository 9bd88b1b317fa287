// Greedy packing of bone sets into pieces of at most four bones.
#include "BoneGroups.h"

#include <algorithm>
#include <iterator>
#include <map>

namespace {

using BoneSet = std::vector<unsigned>;

// Distinct sorted bone sets and the triangles that use each, in the order of their
// first triangle.
std::vector<std::pair<BoneSet, std::vector<unsigned>>> distinctSets(const std::vector<BoneSet>& triangleBones)
{
    // Maps each set to its index in `sets`, so lookups go through the map while the vector keeps
    // the order of first use.
    std::map<BoneSet, std::size_t> position;
    std::vector<std::pair<BoneSet, std::vector<unsigned>>> sets;
    for (unsigned t = 0; t < triangleBones.size(); ++t) {
        // Sorted and without duplicates, the lists 5, 2, 5 and 2, 5 give the same key and end up
        // in one set.
        BoneSet key = triangleBones[t];
        std::sort(key.begin(), key.end());
        key.erase(std::unique(key.begin(), key.end()), key.end());
        // The size is taken before the push below, so a new key gets the index its entry is about
        // to have; a known key keeps its old one.
        const auto [it, inserted] = position.try_emplace(key, sets.size());
        if (inserted)
            sets.push_back({ key, {} });
        sets[it->second].second.push_back(t);
    }
    return sets;
}

// Both inputs must be ascending, as set_union requires. The result is ascending without repeats,
// so its size is the bone count of the merged piece.
BoneSet unite(const BoneSet& a, const BoneSet& b)
{
    BoneSet out;
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

void sortTriangles(std::vector<BoneGroup>& groups)
{
    for (BoneGroup& group : groups)
        std::sort(group.triangles.begin(), group.triangles.end());
}

} // namespace

std::vector<BoneGroup> packBoneGroups(
    const std::vector<std::vector<unsigned>>& triangleBones, std::size_t maxBones)
{
    auto sets = distinctSets(triangleBones);
    // Large sets are the hardest to place; placing them first leaves room for the small.
    std::stable_sort(sets.begin(), sets.end(),
        [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    std::vector<BoneGroup> groups;
    for (auto& [bones, triangles] : sets) {
        BoneGroup* best = nullptr;
        // One more than the largest growth that can fit, so the first piece with room is accepted.
        std::size_t bestGrowth = maxBones + 1;
        for (BoneGroup& group : groups) {
            const std::size_t size = unite(group.bones, bones).size();
            // The strict comparison gives ties to the earlier piece. With a limit of 4, the set 2,
            // 3 adds one bone to either 0, 1, 2 or 3, 4 and goes to the first.
            if (size <= maxBones && size - group.bones.size() < bestGrowth) {
                best = &group;
                bestGrowth = size - group.bones.size();
            }
        }
        if (!best) {
            groups.emplace_back();
            best = &groups.back();
        }
        best->bones = unite(best->bones, bones);
        best->triangles.insert(best->triangles.end(), triangles.begin(), triangles.end());
    }
    // Triangles were appended set by set, so their order has to be restored here.
    sortTriangles(groups);
    return groups;
}

std::vector<BoneGroup> groupByBoneSet(const std::vector<std::vector<unsigned>>& triangleBones)
{
    std::vector<BoneGroup> groups;
    for (auto& [bones, triangles] : distinctSets(triangleBones))
        groups.push_back(BoneGroup { bones, triangles });
    return groups;
}
