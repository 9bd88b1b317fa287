// Typing through XTest on the display GTK opened, and a virtual X server to type on.
#include "XKeyboard.h"

#if MOONQUARRY_SETTINGS_WINDOW

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Gives a test an X server of its own and feeds key events through XTest to whatever window has
// the focus. useOwnXServer must run before GTK opens a display, because it works by changing
// DISPLAY; the other functions then use the display GTK opened. A test focuses a window before it
// types, and both steps end in XSync, so the server has handled their requests when the call
// returns.
extern char** environ;

namespace {

// The Xvfb this process started; ended with the process.
struct OwnServer {
    pid_t pid = -1;
    ~OwnServer()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// Starts Xvfb on a free display; its number, or nothing.
std::string startXvfb(OwnServer& server)
{
    int ends[2];
    if (pipe(ends) != 0)
        return {};
    // Xvfb writes the number of the display it took, and a line break, to -displayfd.
    const std::string fd = std::to_string(ends[1]);
    const char* argv[] = { "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
        "tcp", "-ac", nullptr };
    const bool started
        = posix_spawnp(&server.pid, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ) == 0;
    // The child holds its own copy of the write end. With this one closed, the read below meets
    // end of file if Xvfb exits without writing a number; left open, it would block forever.
    close(ends[1]);
    std::string number;
    char c = 0;
    // Reads byte by byte up to the line break and retries when a signal interrupts. After a failed
    // start nothing is read and the empty number reports the failure.
    for (ssize_t got = 0; started && ((got = read(ends[0], &c, 1)) == 1 || (got < 0 && errno == EINTR));) {
        if (got == 1 && c == '\n')
            break;
        if (got == 1 && c >= '0' && c <= '9')
            number += c;
    }
    close(ends[0]);
    return number;
}

::Display* xDisplay()
{
    return gdk_x11_display_get_xdisplay(gdk_display_get_default());
}

}

std::string useOwnXServer()
{
    static OwnServer server;
    // Runs once: later calls return the first outcome and start no second server.
    static const std::string failure = []() -> std::string {
        if (gdk_display_get_default())
            return "a display is open already";
        const std::string number = startXvfb(server);
        if (number.empty())
            return "Xvfb did not start";
        setenv("DISPLAY", (":" + number).c_str(), 1);
        return {};
    }();
    return failure;
}

bool keyboardTypingPossible()
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return false;
    int event = 0, error = 0, major = 0, minor = 0;
    return XTestQueryExtension(xDisplay(), &event, &error, &major, &minor) != 0;
}

void focusXWindow(void* gtkWindow)
{
    // The widget must be realized, since it has no GdkWindow before that.
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(gtkWindow));
    XSetInputFocus(xDisplay(), gdk_x11_window_get_xid(window), RevertToParent, CurrentTime);
    XSync(xDisplay(), False);
}

void typeKeys(std::initializer_list<unsigned> keys)
{
    for (const unsigned key : keys) {
        const KeyCode code = XKeysymToKeycode(xDisplay(), key);
        XTestFakeKeyEvent(xDisplay(), code, True, CurrentTime);
        XTestFakeKeyEvent(xDisplay(), code, False, CurrentTime);
    }
    XSync(xDisplay(), False);
}

#endif
