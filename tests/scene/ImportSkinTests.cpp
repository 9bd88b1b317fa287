// Skinned meshes: triangles packed into few pieces of at most four bones; rigs that
// share bone names stay apart; the animation is chosen by name.
#include "BoneGroups.h"
#include "ImportTestModel.h"
#include "scene/Geometry.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using Sets = std::vector<std::vector<unsigned>>;

// Every triangle in exactly one group, whose bones hold the triangle's, at most `max`.
void expectValidPacking(const Sets& triangles, const std::vector<BoneGroup>& groups, std::size_t max)
{
    std::vector<int> seen(triangles.size(), 0);
    for (const BoneGroup& group : groups) {
        EXPECT_LE(group.bones.size(), max);
        for (unsigned t : group.triangles) {
            ASSERT_LT(t, triangles.size());
            ++seen[t];
            for (unsigned bone : triangles[t])
                EXPECT_TRUE(std::count(group.bones.begin(), group.bones.end(), bone)) << "triangle " << t;
        }
    }
    for (std::size_t t = 0; t < seen.size(); ++t)
        EXPECT_EQ(seen[t], 1) << "triangle " << t;
}

template <typename Track> bool rising(const Track& track)
{
    for (std::size_t k = 1; k < track.keys.size(); ++k)
        if (track.keys[k].time <= track.keys[k - 1].time)
            return false;
    return true;
}

} // namespace

TEST(BoneGroups, PackIntoFewGroupsOfFourBones)
{
    // A chain of eight bones, each triangle on two neighbours: {0..3}, {3..6}, {6, 7}
    // is the fewest (no two groups of four cover the link of 3 and 4).
    Sets chain;
    for (unsigned b = 0; b + 1 < 8; ++b)
        chain.push_back({ b, b + 1 });
    struct Case {
        const char* what;
        Sets triangles;
        std::size_t groups;
    } cases[] = {
        { "four sets within four bones", { { 0, 1 }, { 1, 2 }, { 2, 3 }, { 0, 3 }, { 0, 1, 2, 3 } }, 1 },
        { "a chain of eight bones", chain, 3 },
        { "unweighted triangles join a group", { {}, { 5, 6 }, {} }, 1 },
        { "two disjoint sets of four", { { 0, 1, 2, 3 }, { 4, 5, 6, 7 }, { 0, 1 } }, 2 },
        { "one bone each, eight bones", { { 0 }, { 1 }, { 2 }, { 3 }, { 4 }, { 5 }, { 6 }, { 7 } }, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto groups = packBoneGroups(c.triangles, 4);
        expectValidPacking(c.triangles, groups, 4);
        EXPECT_EQ(groups.size(), c.groups);
    }
    const auto unpacked = groupByBoneSet(chain);
    expectValidPacking(chain, unpacked, 2);
    EXPECT_EQ(unpacked.size(), 7u);
}

// The walking figure: 4,672 triangles on 19 bones, 79 distinct bone sets.
TEST(BoneGroups, TheWalkingFigureNeedsFewPieces)
{
    ImportedModel model(fixtureModel("khronos/CesiumMan.glb"));
    ASSERT_TRUE(model.imported) << model.error;
    EXPECT_LE(model.project.geometries.size(), 40u);
    std::size_t triangles = 0;
    for (const auto& [name, geometry] : model.project.geometries)
        triangles += geometry.indices.size() / 3;
    EXPECT_EQ(triangles, 4672u);
    std::size_t skinned = 0;
    for (VisualObject* visual : model.scene.opaqueObjects)
        if (auto* mesh = dynamic_cast<SkinnedMesh*>(visual)) {
            ++skinned;
            EXPECT_LE(mesh->bones.size(), 4u);
        }
    EXPECT_EQ(skinned, model.project.geometries.size());

    ImportOptions unpacked;
    unpacked.boneGrouping = BoneGrouping::PerBoneSet;
    ImportedModel before(fixtureModel("khronos/CesiumMan.glb"), unpacked);
    ASSERT_TRUE(before.imported) << before.error;
    EXPECT_GT(before.project.geometries.size(), 2 * model.project.geometries.size());
}

// Two skinned copies of one rig whose joints are both named Root and Tip, side by side
// at x = -1 and x = 1, each swaying its Tip: each mesh follows its own rig, and the
// file loads (key times rise in every controller).
TEST(ImportRigs, CopiesOfOneRigStayApart)
{
    ImportedModel model(fixtureModel("two_rigs.gltf"));
    ASSERT_TRUE(model.imported) << model.error;
    ASSERT_FALSE(model.scene.roots.empty()) << "the scene did not load";
    std::vector<SkinnedMesh*> meshes;
    for (VisualObject* visual : model.scene.opaqueObjects)
        if (auto* mesh = dynamic_cast<SkinnedMesh*>(visual))
            meshes.push_back(mesh);
    ASSERT_EQ(meshes.size(), 2u);
    for (std::int32_t time : { 0, 500, 1000 }) {
        model.pose(time);
        std::set<float> sides;
        for (SkinnedMesh* mesh : meshes) {
            ASSERT_EQ(mesh->bones.size(), 2u);
            const float side = worldPosition(*mesh).x;
            sides.insert(side);
            for (const Bone& bone : mesh->bones)
                EXPECT_NEAR(worldPosition(*bone.object).x, side, 1e-4f)
                    << "a bone of the other rig, at " << time;
        }
        EXPECT_EQ(sides, (std::set<float> { -1.0f, 1.0f }));
    }
    // Every track's key times rise (a second channel on one object would start again at 0).
    for (const auto& object : model.project.scenes.at(0).file.objects) {
        EXPECT_TRUE(rising(object.tm.position) && rising(object.tm.rotation) && rising(object.tm.scale));
        EXPECT_TRUE(rising(object.tm.roll));
    }
    // Both tips sway: 45 degrees about z at 1000 ms, the tip bone's y axis leaning to -x.
    for (SkinnedMesh* mesh : meshes) {
        const SceneObject& tip = *mesh->bones[1].object;
        EXPECT_NEAR(tip.world._21, -std::sqrt(0.5f), 1e-3f);
    }
}

TEST(ImportAnimations, ChosenByName)
{
    std::vector<std::string> names;
    std::string error;
    ASSERT_TRUE(listAnimations(fixtureModel("two_rigs.gltf"), names, error)) << error;
    EXPECT_EQ(names, std::vector<std::string> { "Sway" });
    ASSERT_TRUE(listAnimations(fixtureModel("khronos/CesiumMan.glb"), names, error)) << error;
    EXPECT_EQ(names, std::vector<std::string> { "#0" }) << "an unnamed animation is listed by its place";
    EXPECT_FALSE(listAnimations(fixtureModel("no such model.gltf"), names, error));
    EXPECT_NE(error.find("no such model.gltf"), std::string::npos) << error;

    for (const char* name : { "Sway", "#0" }) {
        ImportOptions options;
        options.animation = name;
        ImportedModel model(fixtureModel("two_rigs.gltf"), options);
        EXPECT_TRUE(model.imported) << name << ": " << model.error;
    }
    ImportOptions missing;
    missing.animation = "Walk";
    ImportedModel model(fixtureModel("two_rigs.gltf"), missing);
    EXPECT_FALSE(model.imported);
    EXPECT_NE(model.error.find("\"Walk\""), std::string::npos) << model.error;
    EXPECT_NE(model.error.find("\"Sway\""), std::string::npos) << model.error;
    EXPECT_NE(model.error.find("two_rigs.gltf"), std::string::npos) << model.error;
}
