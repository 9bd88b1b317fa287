// Forwarding to the build in play.
#include "app/DemoTimeline.h"

DemoTimeline::~DemoTimeline() = default;

void DemoTimeline::replace(std::unique_ptr<DemoContent> content)
{
    if (content_)
        content_->timeline().leaveSlots();
    content->install();
    content_.swap(content);
}

bool DemoTimeline::finished() const
{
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
