// Starting the player on a desktop: without a display it says so and suggests
// --headless; a full-screen start whose remembered mode is gone takes a valid mode
// (on a virtual X server of its own, so that its full-screen window covers no other
// test's window).
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const fs::path bin = fs::path(MOONQUARRY_BINARY_DIR) / "bin";

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path()
            / ("mq-startup-" + std::to_string(getpid()) + "-"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder / "config" / "Tarvelle");
    }
    void TearDown() override { fs::remove_all(folder); }

    // Runs a shell command in the test's folder with its own settings: the exit status,
    // and the output in `output`.
    int run(const std::string& command)
    {
        const fs::path log = folder / "output.txt";
        const std::string line = "cd '" + folder.string() + "' && env -u SDL_VIDEODRIVER XDG_CONFIG_HOME='"
            + (folder / "config").string() + "' SDL_AUDIODRIVER=dummy MOONQUARRY_NO_MESSAGE_BOX=1 " + command
            + " >'" + log.string() + "' 2>&1";
        const int status = std::system(line.c_str());
        std::ifstream in(log);
        output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path folder;
    std::string output;
};

bool onPath(const char* program)
{
    return std::system(("command -v " + std::string(program) + " >/dev/null").c_str()) == 0;
}

}

TEST_F(StartupTest, WindowStartWithoutADisplaySaysSoAndSuggestsHeadless)
{
    ASSERT_TRUE(fs::exists(bin / "moonquarry"));
    // No display named, and one named that is not there.
    const std::string displays[]
        = { "env -u DISPLAY -u WAYLAND_DISPLAY", "env -u WAYLAND_DISPLAY DISPLAY=:4093" };
    const std::string options[]
        = { "", "--windowed", "--no-dialog --windowed=640x480", "--screenshot shot.png" };
    for (const std::string& display : displays)
        for (const std::string& option : options) {
            SCOPED_TRACE(display + " " + option);
            const int status
                = run(display + " timeout -s KILL 60 '" + (bin / "moonquarry").string() + "' " + option);
            EXPECT_EQ(status, 1) << output;
            EXPECT_NE(output.find("No display found"), std::string::npos) << output;
            EXPECT_NE(output.find("--headless"), std::string::npos) << output;
            EXPECT_EQ(output.find("No valid modes"), std::string::npos) << output;
        }
}

TEST_F(StartupTest, FullScreenStartSnapsARememberedModeThatIsGone)
{
    if (!onPath("xvfb-run"))
        GTEST_SKIP() << "no xvfb-run";
    ASSERT_TRUE(fs::exists(bin / "sample-demo"));
    const std::string remembered = "Last Adapter=3\nLast Mode=1600 1200 85 22\nLast Sound Device=0\n";
    std::ofstream(folder / "config" / "Tarvelle" / "Nimbrel.conf") << remembered;

    // The screen offers 1024 x 768 only: the largest valid mode below 1600 x 1200.
    const int status = run("timeout -s KILL 120 xvfb-run -a -s '-screen 0 1024x768x24' '"
        + (bin / "sample-demo").string() + "' --no-dialog --screenshot shot.png --at 1000");
    ASSERT_EQ(status, 0) << output;
    int width = 0, height = 0, channels = 0;
    ASSERT_TRUE(stbi_info((folder / "shot.png").c_str(), &width, &height, &channels)) << output;
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
    // Without the dialog nothing was chosen: the remembered settings stay as they were.
    std::ifstream in(folder / "config" / "Tarvelle" / "Nimbrel.conf");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), remembered);
}
