// scenetool's check of what it is about to write: the player's own readers load every
// scene and geometry, and a refusal names the scene, the data file and the object.
#include "SceneCheck.h"

#include "scene/SceneText.h"

#include <gtest/gtest.h>

namespace {

const char* const sceneText = "scene \"s.scn\"\n"
                              "object root kind=dummy\n"
                              "object eye kind=camera target=root position=0,0,-5\n"
                              "object legs kind=mesh parent=root geometry=legs.geo\n"
                              "  position 0 0,0,0\n"
                              "  position 500 0,1,0\n"
                              "  position 1000 0,0,0\n"
                              "geometry legs.geo box 1 2 1\n";

SceneProject parsed(const std::string& text)
{
    SceneProject project;
    std::string error;
    EXPECT_TRUE(parseSceneText(text, project, error)) << error;
    return project;
}

std::string check(const SceneProject& project)
{
    return checkSceneFiles(project, sceneProjectFiles(project));
}

} // namespace

TEST(SceneCheck, ScenesThePlayerLoadsPass)
{
    EXPECT_EQ(check(parsed(sceneText)), "");
}

// Key times that start again (two rigs' keys put on one object) make the player stop
// with "Damaged data": the check names the object of the record being read.
TEST(SceneCheck, KeysThatFallAreRefusedNamingTheObject)
{
    SceneProject project = parsed(sceneText);
    project.scenes[0].file.objects[2].tm.position.keys[2].time = 0;
    EXPECT_EQ(check(project),
        "the player would refuse it: scene \"s.scn\", data file \"s.scn\", object record 2: Damaged data "
        "(object \"legs\")");

    // An import names its objects in the list it writes beside the scene.
    project.scenes[0].objectNames.clear();
    const std::string list = "0 0 - Armature\n1 5 - Camera\n2 2 0 Leg mesh.001\n";
    project.extraFiles["s_objects.txt"] = std::vector<std::uint8_t>(list.begin(), list.end());
    EXPECT_EQ(check(project),
        "the player would refuse it: scene \"s.scn\", data file \"s.scn\", object record 2: Damaged data "
        "(object \"Leg mesh.001\")");
}

TEST(SceneCheck, LinkFailuresAndMissingGeometryAreRefusedWithTheirPlace)
{
    SceneProject project = parsed(sceneText);
    project.scenes[0].file.objects[2].parent = 7;
    EXPECT_EQ(check(project),
        "the player would refuse it: scene \"s.scn\", data file \"s.scn\", object record 2: Scene \"s.scn\" "
        "is "
        "damaged: Object has an incorrect parent index (id 2) (object \"legs\")");

    project = parsed(sceneText);
    project.geometries.clear();
    EXPECT_EQ(check(project),
        "the player would refuse it: scene \"s.scn\", data file \"legs.geo\": Cannot load geometry file "
        "\"legs.geo\"");
}
