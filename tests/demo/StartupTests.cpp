// Starting the player on a desktop: without a display it says so and suggests
// --headless; a full-screen start whose remembered mode is gone takes a valid mode
// (on a virtual X server of its own, so that its full-screen window covers no other
// test's window); a packed demo copied on its own shows its settings dialog, and
// without GTK takes the remembered settings.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#if MOONQUARRY_SETTINGS_WINDOW
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

extern char** environ;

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
        const int status = std::system(shellLine(command).c_str());
        readOutput();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Starts a program as run() does, without waiting: its process id.
    pid_t start(const std::string& program)
    {
        const std::string line = shellLine("'" + program + "'");
        const char* argv[] = { "sh", "-c", line.c_str(), nullptr };
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
        return pid;
    }

    // Whether a started program is still running (it is left to finish() to collect).
    static bool running(pid_t pid)
    {
        siginfo_t info {};
        return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    }

    // The exit status of a started program, once it has ended (-1 when it does not
    // end within `limit`, and it is killed), and its output in `output`.
    int finish(pid_t pid, std::chrono::seconds limit)
    {
        int status = 0;
        const auto until = std::chrono::steady_clock::now() + limit;
        pid_t ended = 0;
        while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (ended == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        readOutput();
        return ended == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string settingsFile() const { return (folder / "config" / "Tarvelle" / "Nimbrel.conf").string(); }

    fs::path folder;
    std::string output;

private:
    std::string shellLine(const std::string& command) const
    {
        return "cd '" + folder.string() + "' && exec env -u SDL_VIDEODRIVER XDG_CONFIG_HOME='"
            + (folder / "config").string() + "' SDL_AUDIODRIVER=dummy MOONQUARRY_NO_MESSAGE_BOX=1 " + command
            + " >'" + (folder / "output.txt").string() + "' 2>&1";
    }
    void readOutput()
    {
        std::ifstream in(folder / "output.txt");
        output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

bool onPath(const char* program)
{
    return std::system(("command -v " + std::string(program) + " >/dev/null").c_str()) == 0;
}

std::string contents(const fs::path& file)
{
    std::ifstream in(file);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

#if MOONQUARRY_SETTINGS_WINDOW
// A window property as bytes; empty when the window has none.
std::string property(Display* display, Window window, const char* name)
{
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::string value;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 256, False, AnyPropertyType,
            &type, &format, &items, &after, &data)
            == Success
        && data) {
        // 32-bit items come as longs.
        const std::size_t itemSize = format == 32 ? sizeof(long) : std::size_t(format / 8);
        value.assign(reinterpret_cast<const char*>(data), items * itemSize);
    }
    if (data)
        XFree(data);
    return value;
}

// Other tests' windows come and go on the same display while its tree is read: a
// window gone between the listing and a question about it is skipped. Xlib's own
// handler would end the test on that BadWindow; every other error still goes to it.
XErrorHandler xlibHandler = nullptr;
int skipVanishedWindows(Display* display, XErrorEvent* error)
{
    return error->error_code == BadWindow ? 0 : xlibHandler(display, error);
}

// The shown top-level window of that title that the process shows; None while there is none.
Window shownWindow(Display* display, pid_t pid, const std::string& title)
{
    Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return None;
    xlibHandler = XSetErrorHandler(skipVanishedWindows);
    Window found = None;
    for (unsigned i = 0; i < count && found == None; ++i) {
        const std::string owner = property(display, children[i], "_NET_WM_PID");
        XWindowAttributes attributes {};
        if (owner.size() == sizeof(long) && *reinterpret_cast<const long*>(owner.data()) == pid
            && property(display, children[i], "_NET_WM_NAME") == title
            && XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
            found = children[i];
    }
    if (children)
        XFree(children);
    XSetErrorHandler(xlibHandler);
    return found;
}

// Closes a window as a window manager does: the toolkit gets WM_DELETE_WINDOW.
void closeWindow(Display* display, Window window)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}
#endif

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

#if MOONQUARRY_SETTINGS_WINDOW
// The dialog's module travels inside the program: copied into a folder of its own, a
// packed demo shows its dialog (on the test's display; it is closed before anything
// goes full screen). A module of that name beside it, one that would answer "Exit"
// without a window, is not used.
TEST_F(StartupTest, PackedDemoCopiedAloneShowsItsOwnSettingsDialog)
{
    const char* name = std::getenv("DISPLAY");
    if (!name)
        GTEST_SKIP() << "no display";
    std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(name), XCloseDisplay);
    ASSERT_TRUE(display) << name;
    ASSERT_TRUE(fs::exists(bin / "sample-demo"));
    const fs::path alone = folder / "alone";
    const std::string strayModule = "libmoonquarry-settings-dialog.so";
    for (const bool strayBeside : { false, true }) {
        SCOPED_TRACE(strayBeside ? "a stray module file beside it" : "alone");
        fs::remove_all(alone);
        fs::create_directories(alone);
        fs::copy_file(bin / "sample-demo", alone / "sample-demo");
        if (strayBeside)
            fs::copy_file(fs::path(MOONQUARRY_BINARY_DIR) / "lib" / "libmoonquarry-stray-settings.so",
                alone / strayModule);

        const pid_t pid = start((alone / "sample-demo").string());
        ASSERT_GT(pid, 0);
        Window dialog = None;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (dialog == None && running(pid) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            dialog = shownWindow(display.get(), pid, "Settings");
        }
        if (dialog != None)
            closeWindow(display.get(), dialog);
        else
            kill(pid, SIGKILL);
        const int status = finish(pid, std::chrono::seconds(30));

        EXPECT_NE(dialog, Window(None)) << output;
        // Closing the dialog leaves as "Exit" does: quietly, nothing remembered.
        EXPECT_EQ(status, 0) << output;
        EXPECT_EQ(output.find("No settings dialog"), std::string::npos) << output;
        EXPECT_FALSE(fs::exists(settingsFile()));
        // Nothing was written beside the program.
        std::vector<std::string> beside;
        for (const auto& entry : fs::directory_iterator(alone))
            beside.push_back(entry.path().filename().string());
        std::sort(beside.begin(), beside.end());
        std::vector<std::string> expected { "sample-demo" };
        if (strayBeside)
            expected.insert(expected.begin(), strayModule);
        EXPECT_EQ(beside, expected);
    }
}

// Where GTK cannot be loaded (here a broken libgtk-3 comes first on the library path)
// the start takes the remembered settings and says why. The screen is too small for
// any valid mode, so that the start ends there instead of playing the demo.
TEST_F(StartupTest, PackedDemoWithoutGtkSaysSoAndTakesTheRememberedSettings)
{
    if (!onPath("xvfb-run"))
        GTEST_SKIP() << "no xvfb-run";
    ASSERT_TRUE(fs::exists(bin / "sample-demo"));
    fs::create_directories(folder / "libraries");
    std::ofstream(folder / "libraries" / "libgtk-3.so.0") << "not GTK";
    const std::string remembered = "Last Adapter=0\nLast Mode=640 480 60 22\nLast Sound Device=0\n";
    std::ofstream(settingsFile()) << remembered;

    const int status = run("LD_LIBRARY_PATH='" + (folder / "libraries").string()
        + "' timeout -s KILL 120 xvfb-run -a -s '-screen 0 320x240x24' '" + (bin / "sample-demo").string()
        + "'");

    EXPECT_EQ(status, 1) << output;
    // The loader names the library that failed.
    EXPECT_NE(output.find(
                  "Moonquarry: No settings dialog (libmoonquarry-settings-dialog.so, carried in the program: "
                  + (folder / "libraries" / "libgtk-3.so.0").string()
                  + ": file too short); using the remembered settings\r\n"),
        std::string::npos)
        << output;
    EXPECT_NE(output.find("No valid modes found on this adapter."), std::string::npos) << output;
    EXPECT_EQ(contents(settingsFile()), remembered);
}
#endif
