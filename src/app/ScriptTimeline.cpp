// The event cursor, the effect slots and jumps in time.
#include "app/ScriptTimeline.h"

#include "app/capture/CaptureSession.h"
#include "effects/EffectRegistry.h"
#include "effects/ScriptCommands.h"
#include "gpu/TargetTable.h"
#include "scene/RandomState.h"

#include <algorithm>
#include <map>

// Plays a script forward frame by frame, and reaches an arbitrary time by replaying it from the
// start. The constructor notes each started effect's target and name up front, since a retarget
// later overwrites the target and a rewind has to put it back. In each replayed frame the due
// events run first, then the slots are walked. A jump makes two such passes, one to find the
// frames worth drawing and one to advance or draw, and each begins with a rewind.
ScriptTimeline::ScriptTimeline(
    ScriptEventList& events, ActiveEffectList& slots, const RenderContext& context, TimelineCatchUp catchUp)
    : events_(events)
    , slots_(slots)
    , context_(context)
    , catchUp_(catchUp)
{
    for (std::size_t i = 0; i < events_.size(); ++i) {
        const auto* start = dynamic_cast<const StartEffectEvent*>(&events_[i]);
        if (!start || !start->effect())
            continue;
        startedIndex_[start->effect()] = started_.size();
        started_.push_back(Started { start->effect(), start->effect()->target, start->effectName() });
    }
}

bool ScriptTimeline::finished() const
{
    return cursor_ >= events_.size() && !slots_.anyActive();
}

void ScriptTimeline::runDueEvents(std::int32_t t)
{
    // In list order and never skipping ahead: an event waits for those listed before it.
    while (cursor_ < events_.size() && events_[cursor_].time <= t) {
        events_[cursor_].execute();
        // Moves on only after the event has run, so one that throws remains the next to run.
        ++cursor_;
    }
}

void ScriptTimeline::drawSlots(std::int32_t t)
{
    slots_.drawSlots(context_, t);
}

void ScriptTimeline::releaseEffectResources()
{
    EffectRegistry::instance().releaseAll();
}

std::int32_t ScriptTimeline::lengthMs() const
{
    // Nothing here relies on the list being sorted by time, so every event is compared; an empty
    // script gives 0.
    std::int32_t length = 0;
    for (std::size_t i = 0; i < events_.size(); ++i)
        length = std::max(length, events_[i].time);
    for (const Started& started : started_)
        length = std::max(length, started.effect->endTime);
    return length;
}

const std::string& ScriptTimeline::effectName(const Effect* effect) const
{
    // Static, so that the reference returned for an unknown effect stays valid after the call.
    static const std::string none;
    const auto found = startedIndex_.find(effect);
    return found == startedIndex_.end() ? none : started_[found->second].name;
}

namespace {

// A run from the start begins with empty off-screen targets: nothing the frames drawn
// before a jump (or by the build a reload replaced) left in them may show through.
void clearOffscreenTargets(const RenderContext& context)
{
    IDirect3DDevice8& device = context.device;
    // Index 0 is the screen, which is not cleared here, only bound again at the end.
    for (std::size_t index = 1; index < context.targets.size(); ++index) {
        const RenderTarget& target = context.targets.target(index);
        if (!target.surface)
            continue;
        device.SetRenderTarget(target.surface.get(), target.depthSurface.get());
        // Clear reaches no further than the viewport, so the viewport has to cover the whole
        // surface first.
        const D3DVIEWPORT8 whole { 0, 0, target.width, target.height, 0.0f, 1.0f };
        device.SetViewport(&whole);
        device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    }
    const RenderTarget& screen = context.targets.target(0);
    if (!screen.surface)
        return;
    device.SetRenderTarget(screen.surface.get(), screen.depthSurface.get());
    device.SetViewport(&screen.viewport);
}

} // namespace

void ScriptTimeline::rewind()
{
    cursor_ = 0;
    slots_.reset();
    context_.targets.restoreClearFlags();
    clearOffscreenTargets(context_);
    // A retarget command changed the effect itself; the run from the start had not.
    for (const Started& started : started_) {
        started.effect->target = started.target;
        started.effect->rewind();
    }
    // Seeded last, so that anything the steps above might take from the generator cannot shift the
    // sequence of the new run.
    context_.random = RandomState(catchUp_.randomSeed);
}

bool ScriptTimeline::offscreen(const Effect& effect) const
{
    // The sign is tested before the cast, which would turn a negative target into a huge index. A
    // target beyond the table counts as not off-screen, so its effect is only advanced.
    return effect.target > 0 && std::size_t(effect.target) < context_.targets.size();
}

void ScriptTimeline::seek(std::int32_t t, FrameScope& frames)
{
    // Has to precede the rewind: this pass runs the events itself and leaves the cursor and slots
    // as they are near t.
    const std::set<std::int32_t> redrawn = lastOffscreenFrames(t);
    rewind();
    for (std::int64_t frame = 0;; ++frame) {
        const std::int32_t time = CaptureSession::frameTime(frame, catchUp_.fps);
        if (time >= t)
            break;
        runDueEvents(time);
        if (redrawn.count(time))
            drawOffscreenFrame(time, frames);
        else
            advanceFrame(time);
    }
}

std::set<std::int32_t> ScriptTimeline::lastOffscreenFrames(std::int32_t t)
{
    rewind();
    std::map<std::int32_t, std::int32_t> lastDrawn; // target -> frame time
    for (std::int64_t frame = 0;; ++frame) {
        const std::int32_t time = CaptureSession::frameTime(frame, catchUp_.fps);
        if (time >= t)
            break;
        runDueEvents(time);
        slots_.walkSlots(time, [&](Effect& effect, std::int32_t) {
            // Later frames overwrite earlier ones. If targets 1 and 2 were last drawn at 480 and
            // target 3 at 200, the set below holds 200 and 480, and two frames are redrawn.
            if (offscreen(effect))
                lastDrawn[effect.target] = time;
        });
    }
    std::set<std::int32_t> times;
    for (const auto& [target, time] : lastDrawn)
        times.insert(time);
    return times;
}

void ScriptTimeline::advanceFrame(std::int32_t time)
{
    slots_.walkSlots(time, [&](Effect& effect, std::int32_t localTime) { effect.advance(context_, localTime); });
}

void ScriptTimeline::drawOffscreenFrame(std::int32_t time, FrameScope& frames)
{
    frames.beginFrame();
    slots_.walkSlots(time, [&](Effect& effect, std::int32_t localTime) {
        if (offscreen(effect))
            effect.draw(context_, localTime);
        else
            effect.advance(context_, localTime);
    });
    frames.endFrame();
}
