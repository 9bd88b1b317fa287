// The entry routine: start-up in its fixed order, the four loading stages, the
// timeline loop and shutdown; thrown texts end in the "Error!" box.
#pragma once

#include "app/CommandLine.h"

class EmbeddedModule;

// Runs the demo; the process exit status: 0 after a normal end or a user's quit,
// 1 after an error, 128 + the signal's number after a capture stopped by a signal
// (130 for Ctrl+C). `settingsWindow` is the
// settings dialog's window module, loaded only when the dialog is shown.
int runPlayer(const CommandLine& options, EmbeddedModule& settingsWindow);
