// The files and compiled texts a project keeps between compiles: an unchanged file is
// not read again, a changed one is, also when it changes at once after being read, and
// a text is compiled again only when it changed.
#include "app/project/ProjectCache.h"
#include "app/project/ProjectCompiler.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

void write(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class ProjectCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("mq-cache-" + std::to_string(getpid()));
        fs::remove_all(folder);
        write(folder / "timeline.txt", "0 start Fade lead=0 duration=1000 target=0 slot=0 0x000000 on\n");
        write(folder / "targets.txt", "letterbox on\n");
        for (const char* name : { "a.txt", "b.txt", "c.txt" })
            write(folder / "data" / name, std::string("text of ") + name);
    }
    void TearDown() override { fs::remove_all(folder); }

    CompiledProject compile() { return compileProject(ProjectSources { folder, {}, {} }, &cache); }
    // Lets the files' write times lie well in the past.
    static void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(80)); }

    fs::path folder;
    ProjectCache cache;
};

} // namespace

TEST_F(ProjectCacheTest, OnlyChangedFilesAreReadAndOnlyChangedTextsCompiled)
{
    settle();
    compile();
    EXPECT_EQ(cache.filesRead(), 5u);
    EXPECT_EQ(cache.textsCompiled(), 2u);

    compile();
    EXPECT_EQ(cache.filesRead(), 5u);
    EXPECT_EQ(cache.textsCompiled(), 2u);

    write(folder / "data" / "b.txt", "other text");
    settle();
    const CompiledProject project = compile();
    EXPECT_EQ(cache.filesRead(), 6u);
    EXPECT_EQ(cache.textsCompiled(), 2u);
    const auto& b = project.files.at("b.txt");
    EXPECT_EQ(std::string(b.begin(), b.end()), "other text");

    write(folder / "timeline.txt", "0 start Fade lead=0 duration=2000 target=0 slot=0 0x000000 on\n");
    settle();
    compile();
    EXPECT_EQ(cache.filesRead(), 7u);
    EXPECT_EQ(cache.textsCompiled(), 3u);

    // A text saved back as it was compiled last is not compiled again.
    write(folder / "targets.txt", "letterbox on\n");
    compile();
    EXPECT_EQ(cache.textsCompiled(), 3u);
}

// Saved again at once with the same size: on a file system whose times are coarse the
// write time would not tell the saves apart, so a file read just after it was written
// is read again the next time.
TEST_F(ProjectCacheTest, AFileSavedAgainAtOnceIsReadAgain)
{
    for (const char* text : { "first!", "second", "third!" }) {
        write(folder / "data" / "a.txt", text);
        const CompiledProject project = compile();
        const auto& a = project.files.at("a.txt");
        EXPECT_EQ(std::string(a.begin(), a.end()), text);
    }
}
