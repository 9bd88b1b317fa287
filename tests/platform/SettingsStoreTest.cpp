// The settings file: defaults, round trip, damaged content, atomic replacement.
#include "platform/SettingsStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

// Each test works in a temporary folder that carries its own name. SetUp clears what an aborted
// run may have left but creates nothing, so a test starts with neither the file nor its parent
// folders, which the tests of defaults and of folder creation depend on.
class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("mq-settings-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        path = (dir / "Tarvelle" / "Nimbrel.conf").string();
    }
    void TearDown() override { fs::remove_all(dir); }
    // Makes the parent folders first, since SetUp leaves them absent. Opening the stream truncates
    // the file, so a table of cases can call this repeatedly without one text leaking into the
    // next.
    void writeFile(const std::string& text)
    {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << text;
    }
    fs::path dir;
    std::string path;
};

TEST_F(SettingsStoreTest, MissingFileGivesDefaults)
{
    const StoredSettings settings = SettingsStore(path).load();
    EXPECT_EQ(settings.lastAdapter, 0u);
    EXPECT_EQ(settings.lastMode.width, 1024u);
    EXPECT_EQ(settings.lastMode.height, 768u);
    EXPECT_EQ(settings.lastMode.refreshRate, 200u);
    EXPECT_EQ(settings.lastMode.format, 22u);
    EXPECT_EQ(settings.lastSoundDevice, 0u);
}

TEST_F(SettingsStoreTest, SaveCreatesFoldersAndLoadsBack)
{
    StoredSettings settings;
    settings.lastAdapter = 2;
    // Every field differs from its default, so a load that fell back to defaults would fail here.
    // The refresh rate of 0 must come back as 0 and not be taken for an unset 200.
    settings.lastMode = StoredMode { 1280, 720, 0, 23 };
    settings.lastSoundDevice = 3;
    ASSERT_TRUE(SettingsStore(path).save(settings));
    const StoredSettings loaded = SettingsStore(path).load();
    EXPECT_EQ(loaded.lastAdapter, 2u);
    EXPECT_EQ(loaded.lastMode.width, 1280u);
    EXPECT_EQ(loaded.lastMode.height, 720u);
    EXPECT_EQ(loaded.lastMode.refreshRate, 0u);
    EXPECT_EQ(loaded.lastMode.format, 23u);
    EXPECT_EQ(loaded.lastSoundDevice, 3u);
    // Nothing but the file itself is left in the folder.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST_F(SettingsStoreTest, MalformedValuesKeepTheirDefaults)
{
    struct Case {
        const char* text;
        DWORD adapter;
        DWORD width;
        DWORD sound;
    };
    // A bad value costs only its own line, but a mode line counts whole: with three or five
    // numbers instead of four, the width stays 1024 although 800 was readable. An adapter of -1
    // must not wrap round, 99999999999 exceeds the 32-bit limit of 4294967295, and a last line
    // without a newline still counts.
    const Case cases[] = {
        { "Last Adapter=1\nLast Mode=800 600 60 22\nLast Sound Device=2\n", 1, 800, 2 },
        { "Last Adapter=-1\nLast Mode=800 600 60\nLast Sound Device=x\n", 0, 1024, 0 },
        { "Last Adapter=99999999999\nLast Mode=800 600 60 22 7\n", 0, 1024, 0 },
        { "garbage\n\0\xff\xfe", 0, 1024, 0 },
        { "Last Adapter=3", 3, 1024, 0 },
    };
    for (const Case& c : cases) {
        writeFile(c.text);
        const StoredSettings settings = SettingsStore(path).load();
        EXPECT_EQ(settings.lastAdapter, c.adapter) << c.text;
        EXPECT_EQ(settings.lastMode.width, c.width) << c.text;
        EXPECT_EQ(settings.lastSoundDevice, c.sound) << c.text;
    }
}

TEST_F(SettingsStoreTest, SaveReplacesAnOlderFileWhole)
{
    // The old file holds other values and an unknown line. Only the adapter is set before saving,
    // so the mode and sound device expected below come from the defaults of StoredSettings, not
    // from 640 480 or 5: saving doesn't merge.
    writeFile("Last Adapter=7\nLast Mode=640 480 60 23\nLast Sound Device=5\nsomething else\n");
    StoredSettings settings;
    settings.lastAdapter = 1;
    ASSERT_TRUE(SettingsStore(path).save(settings));
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "Last Adapter=1\nLast Mode=1024 768 200 22\nLast Sound Device=0\n");
}

TEST_F(SettingsStoreTest, DefaultPathFollowsXdgConfigHome)
{
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Copied before setenv, which may invalidate the pointer from getenv. Afterwards the pointer
    // is only tested for null, to tell an unset variable from an empty one.
    const std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    // A failed EXPECT lets the test go on, so the variable is still restored below; an ASSERT
    // would return and leave later tests with the temporary folder.
    EXPECT_EQ(SettingsStore().path(), (dir / "Tarvelle" / "Nimbrel.conf").string());
    if (old)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

// Only a regular file of a sane size is read: a FIFO, a link to an endless device or a
// huge file give the defaults at once instead of holding the start up or filling memory.
TEST_F(SettingsStoreTest, WhatIsNotASmallRegularFileGivesTheDefaults)
{
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        { "a FIFO", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); } },
        { "a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", path); } },
        { "a folder", [&] { fs::create_directory(path); } },
        { "a huge file",
            [&] {
                std::string text;
                // Each line is 15 characters, so 4369 lines make 65535 and one more is added,
                // ending at 65550, just past the limit. Every line is valid, so reading even part
                // of the file would give adapter 3 and not the expected 0.
                while (text.size() <= 65536)
                    text += "Last Adapter=3\n";
                writeFile(text);
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(fs::path(path).parent_path());
        c.make();
        // Loading runs on its own thread so that a blocked open or endless read can be timed.
        // Without the async policy the call could be deferred, and wait_for would then report that
        // instead of ready.
        auto loading = std::async(std::launch::async, [&] { return SettingsStore(path).load(); });
        if (loading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "loading the settings did not return";
            // A writer that opens and closes the FIFO lets a blocked reader go on.
            const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            // With O_NONBLOCK, opening a FIFO for writing fails at once if nobody is reading it,
            // so the test can't block here itself and may have nothing to close.
            if (writer >= 0)
                ::close(writer);
        }
        // This waits for the thread to finish, which is why a blocked reader has to be released
        // first.
        const StoredSettings settings = loading.get();
        EXPECT_EQ(settings.lastAdapter, 0u);
        EXPECT_EQ(settings.lastMode.width, 1024u);
    }
}
