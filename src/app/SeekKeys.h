// The keys of a windowed play that move through the demo: Left and Right jump one bar
// back or forward, Home to the start, Space pauses as Pause does, F1 shows or hides
// the status line.
#pragma once

#include "app/MainLoop.h"

#include <cstdint>
#include <functional>

class SeekKeys {
public:
    // What the keys need to know of the demo in play; asked at each key, since a
    // reload may change it.
    struct Demo {
        std::function<std::int32_t()> barMs;
        std::function<std::int32_t()> lengthMs;
    };

    SeekKeys(MainLoop& loop, Demo demo)
        : loop_(loop)
        , demo_(std::move(demo))
    {
    }

    // True when the key was one of them.
    bool keyDown(WPARAM key);
    bool statusShown() const { return statusShown_; }

private:
    MainLoop& loop_;
    Demo demo_;
    bool statusShown_ = false;
};
