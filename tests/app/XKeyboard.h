// Typing on the X server's keyboard (the XTest extension), for the tests that drive a
// window with keys as a user does: the server sends them to the window that has the
// keyboard focus. Apart from the tests that use it, whose headers clash with Xlib's names.
#pragma once

#include <initializer_list>
#include <string>

// Makes a virtual X server of the process's own (Xvfb, ended when the process ends) the
// display its windows open on, so that keys typed there reach only them: the suite's
// window tests share one server and run side by side. Before GTK has opened a display
// only; after, the process stays on that one. Returns why not, or nothing.
std::string useOwnXServer();
// Whether the display GTK opened offers XTest.
bool keyboardTypingPossible();
// Gives the X keyboard focus to a GTK window, as a window manager would (the test's
// server runs without one).
void focusXWindow(void* gtkWindow);
// Presses and releases each key (a GDK key value, which is its X keysym) in turn.
void typeKeys(std::initializer_list<unsigned> keys);
