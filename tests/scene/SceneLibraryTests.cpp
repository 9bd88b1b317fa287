// The scene library: scenes.bin with its settings and override lists, progress,
// replacement and lookup of scenes by name.
#include "SceneFixtures.h"

#include "scene/SceneReader.h"

#include <gtest/gtest.h>

using namespace scenefile;

namespace {

// Loads scene lists built in memory through the shared SceneLibrary and checks what is stored,
// what is refused and which progress is reported. A test fills the files of a TestDataFiles,
// publishes them, and passes its context to loadAllError, by way of ProgressLog when the reports
// matter. The library is a single shared instance, so tests depend on TestDataFiles destroying it
// before and after use. A context made by with() points back at its log, which must outlive the
// load.
struct ProgressLog {
    std::vector<int> reports;
    // The loaders' context of the data files, reporting here.
    SceneLoadContext with(SceneLoadContext context)
    {
        context.progress = [this](int percent) { reports.push_back(percent); };
        return context;
    }
};

// All settings other than the name keep the defaults of SceneListEntry, and the override lists
// stay empty.
SceneListEntry entryFor(const std::string& name)
{
    SceneListEntry entry;
    entry.name = name;
    return entry;
}

// Turns the two kinds of thrown text into a return value, with "" for success. Whatever was stored
// before the throw stays in the library, which lets the failure tests inspect it afterwards.
std::string loadAllError(const SceneLoadContext& context)
{
    try {
        SceneLibrary::instance().loadAll(context);
    } catch (const char* text) {
        return text;
    } catch (const std::string& text) {
        return text;
    }
    return "";
}

} // namespace

TEST(SceneLibrary, MissingOrEmptyListGivesAnEmptyLibrary)
{
    {
        // The inner block ends this object's life, and with it the library, before the next one is
        // set up.
        TestDataFiles data;
        EXPECT_EQ(loadAllError(data.context()), ""); // no file table at all
        data.publish();
        EXPECT_EQ(loadAllError(data.context()), ""); // a table without scenes.bin
        EXPECT_TRUE(SceneLibrary::instance().scenes.empty());
    }
    TestDataFiles data;
    // The file exists but has no bytes, unlike the case above where the table lacks it.
    data.files["scenes.bin"] = {};
    data.publish();
    ProgressLog progress;
    EXPECT_EQ(loadAllError(progress.with(data.context())), "");
    EXPECT_TRUE(SceneLibrary::instance().scenes.empty());
    EXPECT_TRUE(SceneLibrary::instance().vertexBuffers.empty());
    EXPECT_TRUE(SceneLibrary::instance().indexBuffers.empty());
    EXPECT_TRUE(progress.reports.empty());
}

TEST(SceneLibrary, SettingsOverridesAndProgress)
{
    TestDataFiles data;
    SceneFile file = minimalScene();
    MaterialRecord material;
    material.name = "Glass";
    // The record's name has to equal the override's name below, "Glass", for the override to reach
    // it.
    file.materials = { material };
    auto billboard = objectOfKind(ObjectKind::Billboard);
    file.objects.push_back(billboard);
    data.files["intro.scn"] = writeSceneFile(file);

    SceneListEntry entry = entryFor("Intro.scn"); // the file lookup ignores case
    entry.fogStartPercent = 60;
    entry.backgroundColour = 0xFF102030;
    entry.fogColour = 0xFF405060;
    entry.ambientColour = 0xFF708090;
    MaterialOverride glass;
    glass.name = "Glass";
    glass.textureNames[1] = "env.png";
    glass.blendMode = 2;
    glass.alphaSource = 5;
    glass.power = 4.0f;
    entry.materialOverrides = { glass };
    data.files["scenes.bin"] = writeSceneList({ entry });

    // The table is built from what files holds at this moment, so everything must be added first.
    data.publish();
    ProgressLog progress;
    ASSERT_EQ(loadAllError(progress.with(data.context())), "");
    SceneLibrary& library = SceneLibrary::instance();
    Scene* scene = library.find("Intro.scn");
    ASSERT_NE(scene, nullptr);
    // The stored scene keeps the list's spelling and is looked up by exact case, although the data
    // file was found as intro.scn.
    EXPECT_EQ(library.find("intro.scn"), nullptr);
    EXPECT_EQ(scene->name, "Intro.scn");
    EXPECT_EQ(scene->fogStartPercent, 60u);
    EXPECT_EQ(scene->backgroundColour, 0xFF102030u);
    EXPECT_EQ(scene->fogColour, 0xFF405060u);
    EXPECT_EQ(scene->ambientColour, 0xFF708090u);
    EXPECT_TRUE(scene->stateBlocksDirty);
    ASSERT_EQ(scene->materials.size(), 1u);
    EXPECT_EQ(scene->materials[0].textureNames[1], "env.png");
    EXPECT_EQ(scene->materials[0].blendMode, 2);
    EXPECT_EQ(scene->materials[0].alphaSource, 5);
    // The scene has three objects, a dummy, a camera and the billboard, and one of them is in the
    // blended list.
    EXPECT_EQ(scene->blendedObjects.size(), 1u);
    // Loading a single scene gives exactly one report.
    EXPECT_EQ(progress.reports, (std::vector<int> { 40 }));
}

TEST(SceneLibrary, ListEntryEncoding)
{
    SceneListEntry entry = entryFor("s");
    MaterialOverride m;
    m.name = "n";
    m.shading = 6;
    // Different values in blendMode and alphaSource would expose a reader that swaps them.
    m.blendMode = 0xF;
    m.alphaSource = 0xA;
    m.specular = 0x01020304;
    // The same override twice: the second reads back correctly only if the first took exactly its
    // own 35 bytes.
    entry.materialOverrides = { m, m };
    entry.projectorOverrides = { ProjectorOverride { "p.png", 0.25f, 2, 1 } };
    entry.particleOverrides = { ParticleOverride { 1.0f, 2, 3, 4.0f, 5, 6, 7.0f, 8.0f, 9.0f } };
    const auto bytes = writeSceneList({ entry });
    // 2+1 name, 1+12 settings, 2 + 2*(6*2+1 name + 2 + 20), 2 + (2+5 + 6), 2 + 36
    EXPECT_EQ(bytes.size(), 3u + 13 + 2 + 2 * 35 + 2 + 13 + 2 + 36);
    SceneReader reader(bytes.data(), bytes.size());
    const SceneListEntry back = readSceneListEntry(reader);
    // The reader must consume all 141 bytes, no more and no fewer, or the next entry of a longer
    // list would start in the wrong place.
    EXPECT_TRUE(reader.atEnd());
    ASSERT_EQ(back.materialOverrides.size(), 2u);
    EXPECT_EQ(back.materialOverrides[1].shading, 6);
    EXPECT_EQ(back.materialOverrides[1].blendMode, 0xF);
    EXPECT_EQ(back.materialOverrides[1].alphaSource, 0xA);
    EXPECT_EQ(back.materialOverrides[1].specular, 0x01020304u);
    ASSERT_EQ(back.projectorOverrides.size(), 1u);
    EXPECT_EQ(back.projectorOverrides[0].textureName, "p.png");
    EXPECT_EQ(back.projectorOverrides[0].shadowMode, 2u);
    ASSERT_EQ(back.particleOverrides.size(), 1u);
    EXPECT_EQ(back.particleOverrides[0].maxLifeMs, 6);
    EXPECT_FLOAT_EQ(back.particleOverrides[0].maxForceScale, 9.0f);
}

TEST(SceneLibrary, DamagedListKeepsTheScenesBeforeIt)
{
    TestDataFiles data;
    data.files["a.scn"] = writeSceneFile(minimalScene());
    data.files["b.scn"] = writeSceneFile(minimalScene());
    auto list = writeSceneList({ entryFor("a.scn"), entryFor("b.scn") });
    // Each entry takes 26 bytes: 7 for the name, 13 for the settings and 2 for each of three empty
    // lists. Cutting 52 bytes to 49 leaves the first entry whole and ends the second in the middle
    // of its projector count.
    list.resize(list.size() - 3);
    data.files["scenes.bin"] = list;
    data.publish();
    EXPECT_EQ(loadAllError(data.context()), "Damaged data");
    EXPECT_NE(SceneLibrary::instance().find("a.scn"), nullptr);
    EXPECT_EQ(SceneLibrary::instance().scenes.size(), 1u);
}

TEST(SceneLibrary, FailedSceneIsNotStoredAndADuplicateFindsItsFileTaken)
{
    {
        TestDataFiles data;
        data.files["a.scn"] = writeSceneFile(minimalScene());
        SceneFile broken = minimalScene();
        // Object 1 is the minimal scene's only camera; as kind 0 it becomes a second dummy, which
        // leaves the scene without one.
        broken.objects[1].kind = 0;
        data.files["b.scn"] = writeSceneFile(broken);
        data.files["scenes.bin"] = writeSceneList({ entryFor("a.scn"), entryFor("b.scn") });
        data.publish();
        EXPECT_EQ(
            loadAllError(data.context()), "Scene \"b.scn\" is damaged\r\nThe scene has no cameras (id -1)");
        // The scene that loaded before the failure stays, and the broken one leaves no entry
        // behind.
        EXPECT_EQ(SceneLibrary::instance().scenes.size(), 1u);
        EXPECT_EQ(SceneLibrary::instance().find("b.scn"), nullptr);
    }
    TestDataFiles data;
    SceneFile two = minimalScene();
    two.objects.push_back(two.objects[1]);
    data.files["a.scn"] = writeSceneFile(two);
    data.files["a2"] = writeSceneFile(minimalScene());
    SceneListEntry first = entryFor("a.scn");
    first.fogStartPercent = 1;
    SceneListEntry second = entryFor("a.scn");
    second.fogStartPercent = 2;
    // Both entries name the same file, so the second load depends on what the first left of it.
    data.files["scenes.bin"] = writeSceneList({ first, second });
    data.publish();
    // The second entry finds the file already taken: an empty file.
    EXPECT_EQ(loadAllError(data.context()), "Damaged data");
}

TEST(SceneLibrary, InstanceIsRecreatedAfterDestruction)
{
    SceneLibrary* first = &SceneLibrary::instance();
    // registerGeometry returns the stored entry itself, so the radius set here is what
    // findGeometry sees next.
    first->registerGeometry("x.geo").radius = 3.0f;
    EXPECT_FLOAT_EQ(first->findGeometry("x.geo")->radius, 3.0f);
    first->registerGeometry("x.geo"); // registering again empties the entry
    EXPECT_FLOAT_EQ(first->findGeometry("x.geo")->radius, 0.0f);
    EXPECT_EQ(first->findGeometry("y.geo"), nullptr);
    // The pointer in first is no longer valid after this, so the next line asks for the instance
    // again and gets a new, empty one.
    SceneLibrary::destroyInstance();
    EXPECT_EQ(SceneLibrary::instance().findGeometry("x.geo"), nullptr);
    // Leaves no library behind for the tests that follow.
    SceneLibrary::destroyInstance();
}
