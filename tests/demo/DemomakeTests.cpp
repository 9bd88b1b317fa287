// demomake's own work, with a stand-in packer that keeps what it is given: the
// sources compiled as the shared project compiler compiles them, what goes into the
// archive, the music file beside the program, and the mistakes of a project folder
// it reports with their file and line.
#include "TestFiles.h"
#include "gpu/ResourceText.h"
#include "scene/SceneText.h"
#include "script/ScriptText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using namespace testfiles;

// Each test starts this built program as a process of its own, through run(), and judges it by its
// exit status, its output and the files it leaves. The compile functions called inside the tests
// serve to work out the expected bytes.
const std::string demomake = std::string(MOONQUARRY_BINARY_DIR) + "/bin/demomake";

// The process id keeps test programs that run at the same time out of each other's files. Within
// one process the path stays the same, so helpers can call this again instead of passing the
// folder around.
fs::path root()
{
    return fs::temp_directory_path() / ("moonquarry_demomake_" + std::to_string(getpid()));
}

// Runs once after the last test, not after each one, so the tests share the scratch folder and
// keep their outputs apart by name.
struct Cleanup : ::testing::Environment {
    void TearDown() override { fs::remove_all(root()); }
};
// Initialising this variable registers the environment before main starts the tests. GoogleTest
// takes ownership of the object, so nothing here deletes it.
const auto* cleanup = ::testing::AddGlobalTestEnvironment(new Cleanup);

// The execute permission is what lets another program start the file by its path; writing the text
// alone would not give it.
void script(const fs::path& path, const std::string& body)
{
    write(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all);
}

// A folder with a stand-in demopack: it copies the folder it packs next to its output
// and writes the output.
fs::path standInTools(bool packFails = false)
{
    // The failing packer has its own folder, so creating it does not overwrite the working one.
    const fs::path tools = root() / (packFails ? "failing-tools" : "tools");
    // The working script accepts only "build FOLDER -o OUTPUT" and otherwise exits with 9, so a
    // changed call fails the tests. $2 is the packed folder and $4 the output: for out-ok/mydemo
    // the contents land in out-ok/mydemo.packed, where the tests look. That folder must not exist
    // yet, or cp would put its copy inside it.
    script(tools / "demopack",
        packFails ? "exit 3\n"
                  : "[ \"$1 $3\" = \"build -o\" ] || exit 9\ncp -r \"$2\" \"$4.packed\"\n"
                    "echo \"$@\" > \"$4\"\n");
    return tools;
}

// Writes a valid project that builds as it stands; tests then add, replace or remove single files.
struct Project {
    fs::path dir;
    explicit Project(const std::string& name)
        : dir(root() / name)
    {
        // Files left under the same name would otherwise mix with the ones written below.
        fs::remove_all(dir);
        write(dir / "timeline.txt", "0 start Image lead=0 duration=1000 target=0 slot=0 \"a.png\"\n");
        write(dir / "targets.txt", "letterbox on\n");
        // Names in folders are spelled with either separator, in any letter case.
        write(dir / "textures.txt",
            "# pictures\ntexture \"a.png\" mip\n  texture \"Sub/B.dds\" nomip\ntexture "
            "\"sub\\\\deeper\\\\c.png\"\n");
        // The line ends in CR LF, which must not become part of the file name: the packed
        // music.txt is expected to hold just song.ogg.
        write(dir / "music.txt", "song.ogg\r\n");
        write(dir / "song.ogg", "OggS music");
        write(dir / "data" / "a.png", "png");
        write(dir / "data" / "Sub" / "B.dds", "dds");
        // The third texture entry means this file, though it is written in lower case and with
        // backslashes.
        write(dir / "data" / "Sub" / "Deeper" / "C.png", "deeper png");
    }
};

// Its geometry line makes cube.geo, the name that the scene-clash case also puts into data/.
const char* const sceneText = "scene \"cube.scn\"\n"
                              "material Box texture=a.png\n"
                              "geometry cube.geo box 1 1 1\n"
                              "object cube kind=mesh geometry=cube.geo material=Box\n"
                              "object eye kind=camera target=cube position=0,0,-5\n";

// Converts character by character, so zero bytes stay and a negative char wraps to its byte value:
// -1 becomes 255.
std::vector<std::uint8_t> bytes(const std::string& text)
{
    return { text.begin(), text.end() };
}

// Returns the raw status of std::system, which on Linux is not the exit code itself (exit 1
// arrives as 256), so callers compare it with zero only. The shell splits args at spaces, so paths
// in it must have none. The scratch folder must exist already, or the shell cannot open the log
// and demomake never starts. Each run overwrites the log.
int run(const std::string& args, std::string* output = nullptr)
{
    const fs::path log = root() / "log.txt";
    const int status = std::system((demomake + " " + args + " >" + log.string() + " 2>&1").c_str());
    if (output)
        *output = read(log);
    return status;
}

} // namespace

TEST(Demomake, CompilesTheSourcesPacksTheDataAndPutsTheMusicBeside)
{
    Project project("ok");
    const fs::path tools = standInTools();
    const fs::path out = root() / "out-ok" / "mydemo";
    std::string log;
    ASSERT_EQ(run(project.dir.string() + " -o " + out.string() + " --tools " + tools.string(), &log), 0)
        << log;

    const fs::path packed = out.string() + ".packed";
    // The expected bytes come from the same compile functions, so this shows that demomake passes
    // the sources on unchanged; it does not check the format itself.
    EXPECT_EQ(bytes(read(packed / "demo_script.bin")), compileScriptText(read(project.dir / "timeline.txt")));
    EXPECT_EQ(bytes(read(packed / "targets.bin")), compileTargetsText("letterbox on\n"));
    EXPECT_EQ(bytes(read(packed / "textures.bin")), compileTexturesText(read(project.dir / "textures.txt")));
    // music.txt holds the bare name: the player opens exactly what it says.
    EXPECT_EQ(read(packed / "music.txt"), "song.ogg");
    EXPECT_EQ(read(packed / "a.png"), "png");
    EXPECT_EQ(read(packed / "Sub" / "B.dds"), "dds");
    // The packed name keeps the spelling found in data/, not the one used in textures.txt.
    EXPECT_EQ(read(packed / "Sub" / "Deeper" / "C.png"), "deeper png");
    EXPECT_FALSE(fs::exists(packed / "timeline.txt"));
    EXPECT_EQ(read(out.parent_path() / "song.ogg"), "OggS music");
    // The temporary stage is gone.
    for (const auto& entry : fs::directory_iterator(out.parent_path()))
        EXPECT_EQ(entry.path().filename().string().find(".demomake-"), std::string::npos) << entry.path();
}

TEST(Demomake, CompilesTheScenesText)
{
    Project project("scenes");
    write(project.dir / "scenes" / "scenes.txt", sceneText);
    const fs::path out = root() / "out-scenes" / "demo";
    std::string log;
    ASSERT_EQ(
        run(project.dir.string() + " -o " + out.string() + " --tools " + standInTools().string(), &log), 0)
        << log;
    SceneProject scenes;
    std::string error;
    ASSERT_TRUE(parseSceneText(sceneText, scenes, error)) << error;
    const SceneProjectFiles expected = sceneProjectFiles(scenes);
    // Without this count, an empty result would let the loop below pass without comparing
    // anything.
    ASSERT_EQ(expected.size(), 3u); // cube.scn, cube.geo, scenes.bin
    for (const auto& [name, content] : expected)
        EXPECT_EQ(bytes(read(fs::path(out.string() + ".packed") / name)), content) << name;
}

TEST(Demomake, ExtraFoldersGeneratedMusicAndKeptStage)
{
    Project project("extra");
    // With the project's own song gone, the music can come only from --music.
    fs::remove(project.dir / "song.ogg");
    write(root() / "generated" / "c.png", "generated png");
    write(root() / "synth.ogg", "synthesized");
    const fs::path stage = root() / "stage";
    const fs::path out = root() / "out-extra" / "demo";
    std::string log;
    ASSERT_EQ(run(project.dir.string() + " -o " + out.string() + " --tools " + standInTools().string()
                      + " --extra " + (root() / "generated").string() + " --music "
                      + (root() / "synth.ogg").string() + " --keep-stage " + stage.string(),
                  &log),
        0)
        << log;
    EXPECT_EQ(read(stage / "c.png"), "generated png");
    EXPECT_EQ(read(stage / "music.txt"), "song.ogg");
    // The generated music goes beside the program under the name music.txt gives.
    EXPECT_EQ(read(out.parent_path() / "song.ogg"), "synthesized");
}

TEST(Demomake, ReportsMistakesOfTheProjectFolder)
{
    const fs::path tools = standInTools();
    const struct {
        const char* name;
        std::function<void(const fs::path&)> spoil;
        const char* message;
    } cases[] = {
        { "no-timeline", [](const fs::path& d) { fs::remove(d / "timeline.txt"); }, "has no timeline.txt" },
        { "missing-picture", [](const fs::path& d) { fs::remove(d / "data" / "a.png"); },
            "textures.txt:2: names \"a.png\", which is not among the data files" },
        { "timeline-mistake", [](const fs::path& d) { write(d / "timeline.txt", "# one\n0 strat Image\n"); },
            "timeline.txt:2: unknown command \"strat\"" },
        { "scene-mistake",
            [](const fs::path& d) {
                write(d / "scenes" / "scenes.txt", "scene \"a.scn\"\nobject x kind=teapot\n");
            },
            "scenes.txt:2: " },
        { "scene-clash",
            [](const fs::path& d) {
                write(d / "scenes" / "scenes.txt", sceneText);
                write(d / "data" / "cube.geo", "x");
            },
            "cube.geo, which scenes/scenes.txt makes" },
        { "music-path", [](const fs::path& d) { write(d / "music.txt", "../song.ogg"); }, "plain file name" },
        { "music-missing", [](const fs::path& d) { fs::remove(d / "song.ogg"); }, "does not exist" },
        { "case-clash", [](const fs::path& d) { write(d / "data" / "A.PNG", "x"); },
            "names ignore letter case" },
        { "source-clash", [](const fs::path& d) { write(d / "data" / "targets.bin", "x"); }, "targets.bin" },
    };
    for (const auto& c : cases) {
        Project project(c.name);
        c.spoil(project.dir);
        // An output folder for each case makes the check that no program was written independent
        // of the other cases.
        const fs::path out = root() / (std::string("out-") + c.name) / "demo";
        std::string log;
        EXPECT_NE(run(project.dir.string() + " -o " + out.string() + " --tools " + tools.string(), &log), 0)
            << c.name;
        EXPECT_NE(log.find(c.message), std::string::npos) << c.name << ": " << log;
        EXPECT_FALSE(fs::exists(out)) << c.name;
    }

    // Here the project is valid and the packer exits with 3, which demomake must turn into a
    // failure of its own.
    Project project("pack-fails");
    std::string log;
    EXPECT_NE(run(project.dir.string() + " -o " + (root() / "out-fail" / "demo").string() + " --tools "
                      + standInTools(true).string(),
                  &log),
        0);
    EXPECT_NE(log.find("demopack failed"), std::string::npos) << log;
    EXPECT_NE(run("", &log), 0);
}

// Data files reached through symbolic links are named by their place in data/ and
// packed with the bytes of the file they lead to; links to folders are not followed.
// Nothing is written outside the stage and the output folder: a link in the output
// folder under the music's name is replaced, not written through.
TEST(Demomake, LinksAreNamedByTheirPlaceAndNothingIsWrittenOutside)
{
    Project project("links");
    const fs::path elsewhere = root() / "elsewhere" / "deep";
    write(elsewhere / "secret.png", "linked png");
    fs::create_symlink(elsewhere / "secret.png", project.dir / "data" / "link.png");
    // A relative link is resolved from the folder it lies in, data/Sub, so it leads to data/a.png
    // and the packed bytes are "png".
    fs::create_symlink("../a.png", project.dir / "data" / "Sub" / "relative.png");
    // This link leads back to its own parent folder; a walk that followed it would meet the same
    // files again and again.
    fs::create_symlink(project.dir / "data", project.dir / "data" / "loop");
    write(project.dir / "textures.txt",
        "texture \"a.png\" mip\ntexture \"link.png\" mip\ntexture \"sub/relative.png\" mip\n");
    const fs::path out = root() / "out-links" / "deeper" / "demo";
    write(root() / "victim.ogg", "not the music");
    fs::create_directories(out.parent_path());
    // Writing the music through this link would change victim.ogg, which is why its content is
    // checked afterwards.
    fs::create_symlink(root() / "victim.ogg", out.parent_path() / "song.ogg");

    std::string log;
    ASSERT_EQ(
        run(project.dir.string() + " -o " + out.string() + " --tools " + standInTools().string(), &log), 0)
        << log;
    const fs::path packed = out.string() + ".packed";
    EXPECT_EQ(read(packed / "link.png"), "linked png");
    EXPECT_EQ(read(packed / "Sub" / "relative.png"), "png");
    EXPECT_FALSE(fs::exists(packed / "loop"));
    // The link's own target path, taken from the stage, would lead here.
    EXPECT_FALSE(fs::exists(root() / "out-links" / "elsewhere"));
    EXPECT_EQ(read(elsewhere / "secret.png"), "linked png");
    EXPECT_EQ(read(root() / "victim.ogg"), "not the music");
    // is_symlink looks at the entry itself, while reading follows a link, so the content alone
    // would not show that a plain file took the link's place.
    EXPECT_FALSE(fs::is_symlink(out.parent_path() / "song.ogg"));
    EXPECT_EQ(read(out.parent_path() / "song.ogg"), "OggS music");
}
