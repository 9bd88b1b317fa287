// How the loaders report how far they are: a percentage (0..100) of the current
// loading stage, which the loading screen draws. An empty function reports nowhere.
#pragma once

#include <functional>

using LoadingProgress = std::function<void(int percent)>;
