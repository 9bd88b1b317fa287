// Loaders report their progress (percent of the current loading stage) here; the
// loading screen, while it exists, draws it.
#pragma once

#include <functional>

void reportLoadingProgress(int percent);

// Installed by the loading screen for its lifetime; an empty function removes it.
void setLoadingProgressListener(std::function<void(int)> listener);
