// The status line and the error line.
#include "app/StatusLine.h"

#include "app/ScriptTimeline.h"
#include "gpu/Overlay.h"
#include "gpu/TargetTable.h"
#include "script/TextSource.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Composes the status text, measures the frame rate and draws the lines over the picture. The text
// is built from the time, the bar length and the timeline's slots, while the rate comes from the
// draw times of the last second. Drawing stacks the lines downwards from the top left of the
// viewport, with the error last in its own colour.
constexpr LONG lineHeight = 18;
constexpr LONG margin = 6;

LOGFONT statusFont()
{
    // Zeroed first, so the face name stays terminated after the copy below. The negative height
    // asks for a character height of 14 rather than a cell height.
    LOGFONT logFont {};
    logFont.lfHeight = -14;
    logFont.lfWeight = 700;
    std::strncpy(logFont.lfFaceName, "Verdana", LF_FACESIZE - 1);
    return logFont;
}

} // namespace

std::string statusLineText(
    std::int32_t time, std::int32_t barMs, double framesPerSecond, const ScriptTimeline* timeline)
{
    char head[96];
    // Bars count from 0: at 9000 ms with bars of 2000 ms this shows bar 4. A bar length of 0 shows
    // bar 0 instead of dividing by it.
    std::snprintf(head, sizeof head, "%s  bar %d  %d fps", formatTime(time).c_str(),
        barMs > 0 ? int(time / barMs) : 0, int(std::lround(framesPerSecond)));
    std::string text = head;
    if (!timeline)
        return text;
    const ActiveEffectList& slots = timeline->slots();
    for (std::size_t index = 0; index < slots.size(); ++index) {
        const EffectSlot& slot = slots[index];
        std::string name = "-";
        if (slot.active && slot.effect) {
            name = timeline->effectName(slot.effect);
            // Parentheses mark an effect that is active but not visible; a dash marks a slot
            // without an active effect.
            if (!slot.visible)
                name = "(" + name + ")";
        }
        text += "  " + std::to_string(index) + " " + name;
    }
    return text;
}

void FrameRate::frameDrawn(double nowMs)
{
    frames_.push_back(nowMs);
    while (!frames_.empty() && frames_.front() <= nowMs - 1000.0)
        frames_.pop_front();
}

double FrameRate::perSecond() const
{
    if (frames_.size() < 2)
        return 0.0;
    const double span = frames_.back() - frames_.front();
    // Counts the intervals, not the frames: draws at 0, 20 and 40 ms are two intervals over 40 ms,
    // hence 50 per second.
    return span > 0 ? double(frames_.size() - 1) * 1000.0 / span : 0.0;
}

StatusLine::StatusLine(const DeviceContext& context)
    : context_(context)
{
    const LOGFONT logFont = statusFont();
    if (FAILED(D3DXCreateFontIndirect(&context_.device, &logFont, font_.addressOf())))
        font_.reset();
}

void StatusLine::draw(TargetTable* targets, const std::vector<std::string>& lines, const std::string& error)
{
    D3DVIEWPORT8 view {};
    if (targets) {
        targets->select(0, 0, false, false);
        view = targets->target(0).viewport;
    } else {
        context_.device.Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        context_.device.GetViewport(&view);
    }
    // Checked only now, so that without a font the target is still selected or the background
    // cleared.
    if (!font_)
        return;
    const LONG left = LONG(view.X) + margin, right = LONG(view.X + view.Width) - margin;
    LONG top = LONG(view.Y) + margin;
    for (const std::string& line : lines) {
        if (line.empty())
            continue;
        drawLine(line, top, left, right, 0xFFFFFFFF);
        // The extra 2 makes the bands meet without overlapping: a line at 6 has its band from 5 to
        // 25, and the next, at 26, starts its band at 25.
        top += lineHeight + 2;
    }
    if (!error.empty())
        drawLine(error, top, left, right, 0xFFFF5050);
}

void StatusLine::drawLine(const std::string& text, LONG top, LONG left, LONG right, D3DCOLOR colour)
{
    // A dark band behind the words keeps them readable over any picture.
    fillRect(context_, RECT { left - 3, top - 1, right + 3, top + lineHeight + 1 }, 0xB0000000);
    RECT rect { left, top, right, top + lineHeight };
    font_->DrawTextA(text.c_str(), -1, &rect, DT_SINGLELINE, colour);
}
