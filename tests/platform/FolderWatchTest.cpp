// The folder watch on real folders: a burst of writes and a rename makes one change, a
// quiet folder none, a folder made later is watched, and of a folder watched for one
// file only that file counts.
#include "platform/FolderWatch.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

void write(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

class FolderWatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("mq-watch-" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "project" / "data");
        fs::create_directories(root / "build");
    }
    void TearDown() override { fs::remove_all(root); }

    // Whether a change is reported within a second.
    static bool changeSeen(FolderWatch& watch)
    {
        for (int i = 0; i < 100; ++i) {
            if (watch.changed())
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    // Whether the watch stays quiet for a while.
    static bool quiet(FolderWatch& watch)
    {
        std::this_thread::sleep_for(150ms);
        return !watch.changed();
    }

    fs::path root;
};

} // namespace

TEST_F(FolderWatchTest, ABurstOfWritesIsOneChangeAndAQuietFolderNone)
{
    std::atomic<int> wakes = 0;
    FolderWatch watch({ { (root / "project").string(), true, {} } }, 40, [&] { ++wakes; });
    EXPECT_TRUE(quiet(watch));
    EXPECT_EQ(wakes, 0);

    // An editor's save: a temporary file written, then renamed over the old one.
    write(root / "project" / "timeline.txt", "old");
    for (int i = 0; i < 3; ++i) {
        write(root / "project" / ".timeline.txt.tmp", "new " + std::to_string(i));
        fs::rename(root / "project" / ".timeline.txt.tmp", root / "project" / "timeline.txt");
        std::this_thread::sleep_for(5ms);
    }
    write(root / "project" / "data" / "sky.png", "picture");
    EXPECT_TRUE(changeSeen(watch));
    EXPECT_EQ(wakes, 1);
    EXPECT_TRUE(quiet(watch));
    EXPECT_EQ(wakes, 1);

    // A folder made while watching is watched too.
    fs::create_directories(root / "project" / "data" / "scenes");
    EXPECT_TRUE(changeSeen(watch));
    write(root / "project" / "data" / "scenes" / "a.scn", "scene");
    EXPECT_TRUE(changeSeen(watch));
}

TEST_F(FolderWatchTest, OfAFolderWatchedForOneFileOnlyThatFileCounts)
{
    FolderWatch watch({ { (root / "build").string(), false, "song.ogg" } }, 20);
    write(root / "build" / "other.o", "object");
    fs::create_directories(root / "build" / "deeper");
    EXPECT_TRUE(quiet(watch));
    write(root / "build" / "song.ogg", "music");
    EXPECT_TRUE(changeSeen(watch));
}
