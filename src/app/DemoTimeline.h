// The timeline the main loop runs: the one of the demo build in play, which a reload
// replaces between two frames.
#pragma once

#include "app/DemoContent.h"
#include "app/MainLoop.h"

#include <memory>

class DemoTimeline final : public Timeline {
public:
    DemoTimeline() = default;
    ~DemoTimeline();
    DemoTimeline(const DemoTimeline&) = delete;
    DemoTimeline& operator=(const DemoTimeline&) = delete;

    // Puts `content` in play with empty slots and destroys the build it replaces; the
    // new timeline is then brought to its time (MainLoop::timelineReplaced).
    void replace(std::unique_ptr<DemoContent> content);
    bool loaded() const { return content_ != nullptr; }
    DemoContent& content() { return *content_; }

    // What the frame and a device reset do to the build's render targets and shadow
    // maps; nothing while no build is in play (a watched project that does not build).
    void beginFrame();
    void releaseTargets();
    void restoreTargets();
    void releaseShadowMaps();
    void restoreShadowMaps();

    bool finished() const override;
    void runDueEvents(std::int32_t t) override;
    void drawSlots(std::int32_t t) override;
    void releaseEffectResources() override;
    void seek(std::int32_t t, FrameScope& frames) override;

private:
    std::unique_ptr<DemoContent> content_;
};
