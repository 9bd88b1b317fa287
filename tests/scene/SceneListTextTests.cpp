// The scene text as a project's scene list: one content per geometry name across all
// scenes, scenes whose files are imported data files, and the places of each file.
#include "scene/SceneText.h"

#include <gtest/gtest.h>

namespace {

const char* const twoScenes = "scene \"a.scn\"\n"
                              "object c kind=camera\n"
                              "geometry pillar.geo box 1.2 7 1.2\n"
                              "scene \"b.scn\"\n";

} // namespace

// Meshes of every scene share the file of a name: a second definition of other content
// would silently resize the first scene's meshes.
TEST(SceneListText, AGeometryNameDefinedAgainWithOtherContentIsRefusedNamingBothLines)
{
    struct Case {
        const char* second;
        bool refused;
    };
    // The weighted case repeats the three sizes exactly, so it shows that the flag counts as
    // content too. The last case has other sizes but also another name, so nothing clashes.
    const Case cases[] = {
        { "geometry pillar.geo box 1 3 1", true },
        { "geometry pillar.geo sphere 1 8 8", true },
        { "geometry pillar.geo box 1.2 7 1.2 weighted", true },
        { "geometry pillar.geo box 1.2 7 1.2", false }, // the same content: one geometry
        { "geometry other.geo box 1 3 1", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        SceneProject project;
        std::string error;
        const bool parsed
            = parseSceneText(std::string(twoScenes) + c.second + "\n", project, error, "scenes.txt");
        EXPECT_EQ(parsed, !c.refused) << error;
        if (c.refused)
            EXPECT_EQ(error,
                "line 5: geometry \"pillar.geo\" is defined again with other content; its first definition "
                "is "
                "at scenes.txt:3 (give one of them another name)");
        else
            EXPECT_EQ(project.geometryLines.at("pillar.geo"), 3);
    }
    // Without a source name the first place is a line of the same text.
    SceneProject project;
    std::string error;
    EXPECT_FALSE(parseSceneText(std::string(twoScenes) + "geometry pillar.geo box 1 3 1\n", project, error));
    EXPECT_NE(error.find("its first definition is at line 3 "), std::string::npos) << error;
}

TEST(SceneListText, AnImportedSceneIsListedWithItsModelAndTakesOnlyOverrides)
{
    const std::string text
        = "scene \"a.scn\"\n"
          "object c kind=camera\n"
          "object m kind=mesh geometry=a.geo\n"
          "geometry a.geo box 1 1 1\n"
          "scene \"robot.scn\" imported=\"models/robot one.glb\" fog=60 ambient=0xFF808080\n"
          "override material Skin emissive=0xFF202020\n";
    SceneProject project;
    std::string error;
    // A fatal check, because the lines after it index into the scenes this parse has to produce.
    ASSERT_TRUE(parseSceneText(text, project, error)) << error;
    ASSERT_EQ(project.scenes.size(), 2u);
    const SceneProjectScene& robot = project.scenes[1];
    EXPECT_EQ(robot.importedFrom, "models/robot one.glb");
    EXPECT_EQ(robot.line, 5);
    EXPECT_EQ(robot.entry.fogStartPercent, 60);
    EXPECT_EQ(robot.entry.ambientColour, 0xFF808080u);
    ASSERT_EQ(robot.entry.materialOverrides.size(), 1u);
    EXPECT_TRUE(robot.file.objects.empty());

    // Its file is a data file: the text makes only its scenes.bin entry.
    const SceneProjectFiles files = sceneProjectFiles(project);
    EXPECT_TRUE(files.count("a.scn"));
    EXPECT_FALSE(files.count("robot.scn"));
    EXPECT_TRUE(files.count("scenes.bin"));

    // The places of each file, for messages.
    const auto origins = sceneOrigins(project);
    EXPECT_EQ(origins.at("robot.scn").line, 5);
    EXPECT_EQ(origins.at("robot.scn").model, "models/robot one.glb");
    EXPECT_EQ(origins.at("a.scn").line, 1);
    EXPECT_EQ(origins.at("a.geo").line, 4);
    // The text has no place for robot_3.geo, so the lookup falls back to the place of the scene.
    // The -1 means that no object record is named.
    SceneLoadPlace place { "robot.scn", "robot_3.geo", -1 };
    EXPECT_EQ(originOf(origins, place), &origins.at("robot.scn"));
    place = SceneLoadPlace { "a.scn", "a.geo", -1 };
    EXPECT_EQ(originOf(origins, place), &origins.at("a.geo"));
    // With neither name known the result is a null pointer, which callers have to expect;
    // placedSceneFailure below is given one too.
    place = SceneLoadPlace { "x.scn", "x.geo", -1 };
    EXPECT_EQ(originOf(origins, place), nullptr);

    // The entry as scenetool writes it reads back the same.
    SceneProject again;
    // Parsing the written entry by itself shows that it needs no other lines of the list around
    // it.
    ASSERT_TRUE(parseSceneText(sceneEntryText(robot.entry, robot.importedFrom), again, error)) << error;
    ASSERT_EQ(again.scenes.size(), 1u);
    EXPECT_EQ(again.scenes[0].importedFrom, robot.importedFrom);
    EXPECT_EQ(again.scenes[0].entry.ambientColour, robot.entry.ambientColour);
    EXPECT_EQ(again.scenes[0].entry.materialOverrides.size(), 1u);
}

TEST(SceneListText, AnImportedSceneRefusesMaterialsAndObjects)
{
    for (const char* line : { "material M", "object o kind=dummy" }) {
        SceneProject project;
        std::string error;
        EXPECT_FALSE(
            parseSceneText(std::string("scene \"r.scn\" imported=r.glb\n") + line + "\n", project, error));
        EXPECT_EQ(error,
            "line 2: scene \"r.scn\" is imported from \"r.glb\": its materials and objects are in its "
            "data file");
    }
}

TEST(SceneListText, AFailureIsToldWithItsSceneDataFileRecordAndModel)
{
    const SceneOrigin imported { 4, "models/r.glb" };
    // Parts of the place that are empty, or -1 for the record, drop out of the message, and an
    // entirely empty place leaves the text unchanged. A line break inside the text becomes ": ",
    // so the result stays on one line. From the origin comes the model, not its line number 4.
    const struct {
        SceneLoadPlace place;
        const SceneOrigin* origin;
        std::string text, expected;
    } cases[] = {
        { { "r.scn", "r_2.geo", -1 }, &imported, "Damaged data",
            "scene \"r.scn\", data file \"r_2.geo\" (imported from \"models/r.glb\"): Damaged data" },
        { { "a.scn", "a.scn", 3 }, nullptr,
            "Scene \"a.scn\" is damaged\r\nObject has an incorrect parent index (id 3)",
            "scene \"a.scn\", data file \"a.scn\", object record 3: Scene \"a.scn\" is damaged: Object has "
            "an incorrect "
            "parent index (id 3)" },
        { { {}, "scenes.bin", -1 }, nullptr, "Damaged data", "data file \"scenes.bin\": Damaged data" },
        { {}, nullptr, "Error creating vertex buffer", "Error creating vertex buffer" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(placedSceneFailure(c.place, c.origin, c.text), c.expected);
}
