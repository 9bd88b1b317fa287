// The seek keys.
#include "app/SeekKeys.h"

#include <algorithm>

bool SeekKeys::keyDown(WPARAM key)
{
    // The time of the frame on screen; before the first one, the start.
    const std::int32_t now = std::max(loop_.lastDrawTime(), 0);
    switch (key) {
    case VK_LEFT:
        loop_.jumpTo(std::max(now - demo_.barMs(), 0));
        return true;
    case VK_RIGHT:
        // A jump does not end the demo: one that would reach its end is not made.
        if (now + demo_.barMs() < demo_.lengthMs())
            loop_.jumpTo(now + demo_.barMs());
        return true;
    case VK_HOME:
        loop_.jumpTo(0);
        return true;
    case VK_SPACE:
        loop_.togglePause();
        return true;
    case VK_F1:
        statusShown_ = !statusShown_;
        loop_.redraw();
        return true;
    default:
        return false;
    }
}
