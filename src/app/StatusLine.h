// The lines drawn over the picture of a windowed or live play: the status line (the
// time, the bar, the frame rate and the effect in each slot), and the mistake that
// kept a saved change of the project out.
#pragma once

#include "gfx/ComPtr.h"
#include "gfx/d3dx8.h"
#include "gpu/DeviceContext.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class ScriptTimeline;
class TargetTable;

// "1:02.345  bar 31  60 fps  0 Fade  1 Frame  2 -  ...  7 Image": slots from 0 (on
// top) to 7; a hidden slot's effect in brackets, an empty slot "-". The bar counts from
// 0, as the timeline's comments do.
std::string statusLineText(
    std::int32_t time, std::int32_t barMs, double framesPerSecond, const ScriptTimeline* timeline);

// Frames per second over the last second of frames drawn.
class FrameRate {
public:
    void frameDrawn(double nowMs);
    double perSecond() const;

private:
    std::deque<double> frames_;
};

class StatusLine {
public:
    // Makes the font on the context's device; without it nothing is drawn.
    explicit StatusLine(const DeviceContext& context);

    // Draws the lines at the top of the screen's picture, then the error in red
    // (target 0 is selected for them; without targets, a build failed before any was
    // made: the screen is black under them); an empty line is left out.
    void draw(TargetTable* targets, const std::vector<std::string>& lines, const std::string& error);

private:
    void drawLine(const std::string& text, LONG top, LONG left, LONG right, D3DCOLOR colour);

    DeviceContext context_;
    ComPtr<ID3DXFont> font_;
};
