// The length of a loaded timeline: the later of its last event and the end of
// the last effect it starts in a slot.
#include "app/capture/TimelineLength.h"

#include "effects/EffectRegistry.h"
#include "effects/ScriptLoader.h"
#include "script/ScriptText.h"

#include <gtest/gtest.h>

namespace {

class ProbeEffect : public Effect {
public:
    explicit ProbeEffect(const ScriptArgumentList&) { }
    void draw(const RenderContext&, std::int32_t) override { }
};
const EffectFactoryOf<ProbeEffect> probeFactory;

std::int32_t lengthOf(const std::string& text)
{
    EffectRegistry::instance().registerFactory("LengthProbe", probeFactory);
    ScriptEventList events;
    const std::vector<std::uint8_t> bytes = compileScriptText(text);
    parseScript(bytes, events);
    return timelineLength(events);
}

} // namespace

TEST(TimelineLength, LastEventOrLastEffectEnd)
{
    const struct {
        const char* script;
        std::int32_t length;
    } cases[] = {
        { "", 0 },
        { "0:01.000 start LengthProbe lead=0 duration=0:04.000 target=0 slot=3\n", 5000 },
        // A lead-in does not move the end: it is the event's time plus the duration.
        { "1000 start LengthProbe lead=500 duration=2000 target=0 slot=0\n", 3000 },
        // A later event counts even when it starts nothing.
        { "0 start LengthProbe lead=0 duration=1000 target=0 slot=0\n7000 hide 0\n", 7000 },
        // A start without a valid slot draws nothing: only its time counts.
        { "2000 start LengthProbe lead=0 duration=90000 target=0 slot=8\n", 2000 },
        // The longest effect wins, wherever it is in the list.
        { "0 start LengthProbe lead=0 duration=72000 target=0 slot=7\n"
          "1:00.000 start LengthProbe lead=0 duration=5000 target=0 slot=0\n",
            72000 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(lengthOf(c.script), c.length) << c.script;
}
