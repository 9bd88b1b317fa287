// Typing through XTest on the display GTK opened.
#include "XKeyboard.h"

#if MOONQUARRY_SETTINGS_WINDOW

#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace {

::Display* xDisplay()
{
    return gdk_x11_display_get_xdisplay(gdk_display_get_default());
}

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
