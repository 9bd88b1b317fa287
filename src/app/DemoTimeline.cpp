// Forwarding to the build in play.
#include "app/DemoTimeline.h"

DemoTimeline::~DemoTimeline() = default;

void DemoTimeline::replace(std::unique_ptr<DemoContent> content)
{
    // The old timeline gives up the slots while its effects still exist. `content` must not be
    // null, since it is used without a test.
    if (content_)
        content_->timeline().leaveSlots();
    content->install();
    // After the swap the parameter owns the old build, which is therefore destroyed only after the
    // new one is installed.
    content_.swap(content);
}

void DemoTimeline::beginFrame()
{
    if (content_)
        content_->targets().beginFrame();
}

void DemoTimeline::releaseTargets()
{
    if (!content_)
        return;
    content_->targets().releaseAll();
    // The textures are bound again after the targets change, here and after a restore, so that
    // they follow the targets' current state.
    content_->textures().bindTargets(content_->targets());
}

void DemoTimeline::restoreTargets()
{
    if (!content_)
        return;
    content_->targets().restore();
    content_->textures().bindTargets(content_->targets());
}

void DemoTimeline::releaseShadowMaps()
{
    if (content_)
        content_->shadowMaps().release();
}

void DemoTimeline::restoreShadowMaps()
{
    if (content_)
        content_->shadowMaps().restore();
}

bool DemoTimeline::finished() const
{
    // With no build in play there is nothing left to run, so this counts as finished.
    return !content_ || content_->timeline().finished();
}

void DemoTimeline::runDueEvents(std::int32_t t)
{
    if (content_)
        content_->timeline().runDueEvents(t);
}

void DemoTimeline::drawSlots(std::int32_t t)
{
    if (content_)
        content_->timeline().drawSlots(t);
}

void DemoTimeline::releaseEffectResources()
{
    if (content_)
        content_->timeline().releaseEffectResources();
}

void DemoTimeline::seek(std::int32_t t, FrameScope& frames)
{
    if (content_)
        content_->timeline().seek(t, frames);
}
