// scenetool import --into: models written by real exporters go into a demo project
// beside what it holds, a second import of a scene replaces only its own files, and an
// import that cannot be carried leaves the project as it was.
#include "app/project/ProjectCompiler.h"
#include "archive/FileTable.h"
#include "scene/Scene.h"
#include "scene/SceneLibrary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Runs the real scenetool as a child process on a small project that is rebuilt for every test,
// and judges it from outside by exit status, printed text and the files it leaves. Two further
// views come from the program's own code: loadedScenes compiles the whole project and loads it,
// while filesOfScene reads one scene to learn which data files belong to it. Tests of refused
// imports compare a snapshot taken before the run with one taken after.
const fs::path models = fs::path(MOONQUARRY_SOURCE_DIR) / "tests" / "fixtures" / "models";

std::string read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Creates the parent folders first and replaces any earlier content. The temporary stream closes
// at the end of the statement, so a tool started next sees the whole text.
void write(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

struct ToolRun {
    int status;
    std::string output;
};

// The arguments reach the shell as they are, so callers must quote paths themselves. Standard
// output and errors go to one log, which lets a test search both in the returned text.
ToolRun scenetool(const std::string& arguments)
{
    // Together with the process id, the counter gives each run a log name of its own.
    static int runs = 0;
    const fs::path log = fs::temp_directory_path()
        / ("mq-import-log-" + std::to_string(getpid()) + "-" + std::to_string(++runs) + ".txt");
    const int status = std::system(
        (std::string(MOONQUARRY_BINARY_DIR) + "/bin/scenetool " + arguments + " >'" + log.string() + "' 2>&1")
            .c_str());
    // The log must be read before it is removed. A run that did not exit normally gets status -1,
    // which fails both the checks for 0 and, correctly, satisfies those for a refusal.
    ToolRun run { WIFEXITED(status) ? WEXITSTATUS(status) : -1, read(log) };
    fs::remove(log);
    return run;
}

// Every file under the folder with its content, by relative path.
std::map<std::string, std::string> snapshot(const fs::path& folder)
{
    // Two snapshots are equal only if no file was added, removed or altered. Folders are not
    // entered, so an empty one makes no difference.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).generic_string()] = read(entry.path());
    return files;
}

// Six lines long, a count the refusal test depends on: a scene line appended to this text is
// reported as scenes.txt:7.
const char* const handScenes = "# the demo's own scene\n"
                               "scene \"hand.scn\" ambient=0xFF303030\n"
                               "object t kind=dummy\n"
                               "object c kind=camera target=t position=0,0,-5\n"
                               "object m kind=mesh geometry=hand.geo\n"
                               "geometry hand.geo box 1 1 1\n";
const char* const handTextures = "texture \"sky.png\" nomip format=argb\n";

// Holds the project folder and the helpers that import into it and look at the result.
class ProjectImportTest : public ::testing::Test {
protected:
    // Also called directly, between the cases of the refusal test, so it has to clear the folder
    // and build everything again rather than expect a fresh start.
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("mq-import-" + std::to_string(getpid()));
        fs::remove_all(folder);
        write(folder / "timeline.txt", "0 start Fade lead=0 duration=1000 target=0 slot=1 0x000000 off\n");
        write(folder / "scenes" / "scenes.txt", handScenes);
        write(folder / "textures.txt", handTextures);
        // The only file in data/ before an import; the first test's file count allows for it with
        // its + 1.
        write(folder / "data" / "sky.png", "a picture");
    }
    void TearDown() override { fs::remove_all(folder); }

    // The extra text is appended unquoted, so it can carry several arguments, such as "--name
    // cube". The model path is relative to the fixtures folder; a model elsewhere needs a direct
    // call to scenetool.
    ToolRun importInto(const std::string& model, const std::string& more = "")
    {
        return scenetool(
            "import '" + (models / model).string() + "' --into '" + folder.string() + "' " + more);
    }

    // Compiles the project as the player does and loads its scenes; the names loaded.
    std::set<std::string> loadedScenes()
    {
        const CompiledProject compiled = compileProject(ProjectSources { folder, {}, {} });
        FileTable files(compiled.entries());
        SceneLoadContext context;
        context.files = &files;
        // A local library rather than the shared instance, so one call's scenes cannot show up in
        // the next.
        SceneLibrary library;
        library.loadAll(context);
        std::set<std::string> names;
        for (const auto& [name, scene] : library.scenes)
            names.insert(name);
        return names;
    }

    // The data files a scene file names (itself, its geometry and its textures).
    std::set<std::string> filesOfScene(const std::string& scene)
    {
        // Only the scene file itself goes into the table. The geometry names are those that
        // loading it enters in library.geometries, so the result shows what the scene refers to,
        // whether or not those files exist in data/.
        const std::string bytes = read(folder / "data" / scene);
        FileTable::Entries entries;
        entries.emplace(scene, FileData(bytes.data(), bytes.size()));
        FileTable files(std::move(entries));
        SceneLoadContext context;
        context.files = &files;
        SceneLibrary library;
        Scene loaded;
        // The name has to be set before the load and match the table's key, as load is given no
        // other name for the file.
        loaded.name = scene;
        loaded.load(context, library.geometries, nullptr, nullptr, nullptr);
        std::set<std::string> names { scene };
        for (const auto& [name, geometry] : library.geometries)
            names.insert(name);
        // The default material's picture is not the scene's own.
        for (const Material& material : loaded.materials)
            if (!material.textureNames[0].empty() && material.textureNames[0] != "default.dds")
                names.insert(material.textureNames[0]);
        return names;
    }

    // Searching backwards from position 0 can match only at the start: "box" finds box.scn and
    // box_notes.txt but not toolbox.geo. Case matters, and subfolders are not searched.
    std::set<std::string> dataFilesStartingWith(const std::string& prefix)
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder / "data"))
            if (entry.path().filename().string().rfind(prefix, 0) == 0)
                names.insert(entry.path().filename().string());
        return names;
    }

    // Named after the process id, so the tests of one process use the same path in turn and rely
    // on SetUp and TearDown to clear it.
    fs::path folder;
};

} // namespace

TEST_F(ProjectImportTest, ModelsGoIntoOneProjectBesideItsOwnScenes)
{
    // Without --name the scene takes the model file's stem, BoxTextured; the second import shows
    // the name being chosen.
    const ToolRun box = importInto("khronos/BoxTextured.glb");
    ASSERT_EQ(box.status, 0) << box.output;
    const ToolRun cube = importInto("blender/03_animated_cube.gltf", "--name cube");
    ASSERT_EQ(cube.status, 0) << cube.output;

    // The hand-made list and texture lines are kept as they were, the entries added.
    const std::string list = read(folder / "scenes" / "scenes.txt");
    // Finding the hand-made text at position 0 proves that it is unchanged and that new entries
    // come after it.
    EXPECT_EQ(list.rfind(handScenes, 0), 0u) << list;
    // Models outside the project are named by their full path.
    EXPECT_NE(list.find("scene \"BoxTextured.scn\" imported=\""
                  + (models / "khronos" / "BoxTextured.glb").lexically_normal().string() + "\""),
        std::string::npos)
        << list;
    EXPECT_NE(list.find("scene \"cube.scn\" imported=\""), std::string::npos) << list;
    const std::string textures = read(folder / "textures.txt");
    EXPECT_EQ(textures.rfind(handTextures, 0), 0u) << textures;

    // Every file of each scene lies in data/ under the scene's name, and nothing else
    // was added there.
    const std::set<std::string> boxFiles = filesOfScene("BoxTextured.scn");
    const std::set<std::string> cubeFiles = filesOfScene("cube.scn");
    EXPECT_EQ(dataFilesStartingWith("BoxTextured"), boxFiles);
    EXPECT_EQ(dataFilesStartingWith("cube"), cubeFiles);
    // The two prefix checks cannot see a file with an unrelated name. The total can: both scenes'
    // files plus sky.png must account for everything.
    EXPECT_EQ(std::size_t(std::distance(fs::directory_iterator(folder / "data"), fs::directory_iterator())),
        boxFiles.size() + cubeFiles.size() + 1);
    // The embedded texture is a data file with its texture line.
    bool textured = false;
    for (const std::string& name : boxFiles)
        if (name.find(".scn") == std::string::npos && name.find(".geo") == std::string::npos) {
            // Without this flag the loop would pass even if the scene named no texture at all.
            textured = true;
            EXPECT_NE(textures.find("texture \"" + name + "\""), std::string::npos) << textures;
        }
    EXPECT_TRUE(textured);

    // The player compiles the project and loads all three scenes.
    EXPECT_EQ(loadedScenes(), (std::set<std::string> { "BoxTextured.scn", "cube.scn", "hand.scn" }));
}

TEST_F(ProjectImportTest, ASecondImportReplacesOnlyTheScenesOwnFilesAndEntry)
{
    ASSERT_EQ(importInto("khronos/BoxTextured.glb", "--name box").status, 0);
    const std::set<std::string> first = filesOfScene("box.scn");
    // Shares the scene's prefix but is not named by the scene, so a replacement that deleted by
    // prefix would lose it.
    write(folder / "data" / "box_notes.txt", "the demo maker's own file");

    // The second model is kept in the project, which names it from there.
    fs::create_directories(folder / "models");
    // A model inside the project folder is listed by its relative path, models/BoxAnimated.glb,
    // where one outside gets its full path.
    fs::copy_file(models / "khronos" / "BoxAnimated.glb", folder / "models" / "BoxAnimated.glb");
    const ToolRun again = scenetool("import '" + (folder / "models" / "BoxAnimated.glb").string()
        + "' --into '" + folder.string() + "' --name box");
    ASSERT_EQ(again.status, 0) << again.output;
    const std::set<std::string> second = filesOfScene("box.scn");
    std::set<std::string> expected = second;
    expected.insert("box_notes.txt");
    EXPECT_EQ(dataFilesStartingWith("box"), expected);
    // The first import's texture went with its line; the others stayed.
    const std::string textures = read(folder / "textures.txt");
    EXPECT_EQ(textures.rfind(handTextures, 0), 0u) << textures;
    // A name used by both imports, such as box.scn itself, was overwritten and is skipped. Only
    // names the second scene no longer uses must have been reported as removed and be gone from
    // textures.txt.
    for (const std::string& name : first)
        if (!second.count(name)) {
            EXPECT_NE(again.output.find("removed"), std::string::npos) << again.output;
            EXPECT_EQ(textures.find(name), std::string::npos) << textures;
        }
    // One entry, now naming the second model.
    const std::string list = read(folder / "scenes" / "scenes.txt");
    // The first and last occurrence coincide only when there is no second one. They would also
    // agree if there were none, which the check of the loaded scenes rules out.
    EXPECT_EQ(list.find("scene \"box.scn\""), list.rfind("scene \"box.scn\"")) << list;
    EXPECT_NE(list.find("imported=\"models/BoxAnimated.glb\""), std::string::npos) << list;
    EXPECT_EQ(list.find("BoxTextured.glb"), std::string::npos) << list;
    EXPECT_EQ(loadedScenes(), (std::set<std::string> { "box.scn", "hand.scn" }));
}

TEST_F(ProjectImportTest, AnImportThatCannotBeCarriedLeavesTheProjectAsItWas)
{
    // Kept beside the project, not in it, so that neither the snapshots nor the clearing in SetUp
    // touch it.
    const fs::path notAModel
        = folder.parent_path() / ("mq-import-broken-" + std::to_string(getpid()) + ".glb");
    write(notAModel, "glTF, but not really");
    // Each case changes the fresh project through prepare, then imports the model and expects the
    // given text in the output.
    const struct {
        const char* what;
        std::function<void()> prepare;
        std::string model;
        std::string said; // part of the message
    } cases[] = {
        { "a file that is no model", [] {}, notAModel.string(), notAModel.string() },
        { "a scene the list makes itself",
            [&] {
                write(folder / "scenes" / "scenes.txt",
                    std::string(handScenes) + "scene \"BoxTextured.scn\"\n");
            },
            (models / "khronos/BoxTextured.glb").string(),
            "scenes.txt:7: makes a scene \"BoxTextured.scn\"" },
        { "a data file of another's", [&] { write(folder / "data" / "BoxTextured_0.geo", "mine"); },
            (models / "khronos/BoxTextured.glb").string(),
            "BoxTextured_0.geo is not a file of an earlier import" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        c.prepare();
        // Taken after prepare, so the case's own change counts as part of the project that must
        // survive.
        const auto before = snapshot(folder);
        const ToolRun run = scenetool("import '" + c.model + "' --into '" + folder.string() + "'");
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
        EXPECT_EQ(snapshot(folder), before);
    }
    fs::remove(notAModel);

    // There is no folder to compare here; instead the refused import must not have created it.
    const ToolRun nowhere = scenetool("import '" + (models / "khronos/BoxTextured.glb").string()
        + "' --into '" + (folder / "missing").string() + "'");
    EXPECT_NE(nowhere.status, 0);
    EXPECT_NE(nowhere.output.find("is not a project folder"), std::string::npos) << nowhere.output;
    EXPECT_FALSE(fs::exists(folder / "missing"));
}

TEST_F(ProjectImportTest, AModelOfSeveralAnimationsSaysWhichOneItTook)
{
    const ToolRun first = importInto("crate/features.gltf");
    ASSERT_EQ(first.status, 0) << first.output;
    EXPECT_NE(
        first.output.find(
            "has 2 animations: \"Turn\" is imported; the others (choose one with --animation): \"Grow\""),
        std::string::npos)
        << first.output;

    // Importing the same model again is allowed because the scene's files come from the earlier
    // import. Once an animation is named, the notice about the others must be gone.
    const ToolRun chosen = importInto("crate/features.gltf", "--animation Grow");
    ASSERT_EQ(chosen.status, 0) << chosen.output;
    EXPECT_EQ(chosen.output.find("has 2 animations"), std::string::npos) << chosen.output;

    // The project now holds a successful import, so this also shows that a wrong animation name
    // leaves that earlier result intact.
    const auto before = snapshot(folder);
    const ToolRun unknown = importInto("crate/features.gltf", "--animation Wave");
    EXPECT_NE(unknown.status, 0);
    EXPECT_NE(unknown.output.find("no animation named \"Wave\""), std::string::npos) << unknown.output;
    EXPECT_EQ(snapshot(folder), before);
}
