// Forwards loaders' progress to the loading screen, when there is one.
#include "app/LoadingProgress.h"

namespace {
std::function<void(int)>& listener()
{
    static std::function<void(int)> current;
    return current;
}
}

void reportLoadingProgress(int percent)
{
    if (listener())
        listener()(percent);
}

void setLoadingProgressListener(std::function<void(int)> newListener) { listener() = std::move(newListener); }
