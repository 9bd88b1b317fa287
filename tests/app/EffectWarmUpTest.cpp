// The warm-up while loading: each started effect drawn once at the time its start
// command shows it, in frames never presented, with no picture of it left behind.
#include "RecordingFixture.h"
#include "RenderFixture.h"

#include "app/EffectWarmUp.h"
#include "effects/ActiveEffectList.h"
#include "effects/EffectRegistry.h"
#include "effects/ScriptCommands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> drawn;

// Selects its target as every effect does first, then notes what it was asked for.
class WarmUpProbe final : public Effect {
public:
    explicit WarmUpProbe(const ScriptArgumentList& arguments)
        : label_(arguments.at(0).text())
    {
    }
    void draw(const RenderContext& context, std::int32_t localTime) override
    {
        context.targets.select(target, 0, false, false);
        drawn.push_back(label_ + " " + std::to_string(localTime) + " into " + std::to_string(target));
    }

private:
    std::string label_;
};

std::unique_ptr<ScriptEvent> start(std::int32_t time, const std::string& label, std::int32_t leadIn,
    std::int32_t duration, std::int32_t target, std::int32_t slot)
{
    static const EffectFactoryOf<WarmUpProbe> factory;
    EffectRegistry::instance().registerFactory("WarmUpProbe", factory);
    const ScriptArgumentList arguments { ScriptArgument::fromText("WarmUpProbe"),
        ScriptArgument::fromInteger(leadIn), ScriptArgument::fromInteger(duration),
        ScriptArgument::fromInteger(target), ScriptArgument::fromInteger(slot),
        ScriptArgument::fromText(label) };
    return std::make_unique<StartEffectEvent>(time, arguments);
}

}

TEST(EffectWarmUp, DrawsEachStartedEffectOnceAtItsFirstShownTimeAndLeavesNothingOnTheTargets)
{
    RecordingSetup setup;
    // Target 1 a small square, target 2 the screen's size.
    const std::vector<std::uint8_t> targetsFile { 0, 0, 1, 5 };
    TargetTable targets { setup.context(), targetsFile };
    TestRenderContext render { setup.context(), targets };
    ASSERT_EQ(targets.size(), 3u);
    drawn.clear();
    ScriptEventList events;
    events.append(start(1000, "lead-in", 200, 3000, 1, 0)); // local time 200 when it is started
    events.append(std::make_unique<ShowSlotEvent>(
        1500, ScriptArgumentList { ScriptArgument::fromInteger(0), ScriptArgument::fromInteger(0) }));
    events.append(start(500, "plain", 0, 100, 0, 1));
    events.append(start(700, "never shown", 0, 0, 0, 2)); // ends as it starts
    events.append(start(800, "no slot", 0, 100, 0, 99)); // refused slot: no effect at all
    setup.log().clear();

    warmUpEffects(render, events);

    EXPECT_EQ(drawn, (std::vector<std::string> { "lead-in 200 into 1", "plain 0 into 0" }));
    // Every draw inside a scene of its own; the picture is never shown.
    EXPECT_EQ(setup.log().count("BeginScene"), 3u);
    EXPECT_EQ(setup.log().count("EndScene"), 3u);
    EXPECT_EQ(setup.log().count("Present"), 0u);
    // Afterwards each off-screen target is cleared whole, colour and depth, and last
    // the back buffer, which is the render target again.
    std::vector<std::string> expected;
    for (std::size_t index = 1; index < targets.size(); ++index)
        if (targets.target(index).surface)
            expected.push_back("Clear(0, " + std::string(targets.target(index).depthSurface ? "3" : "1")
                + ", 0x00000000, 1, 0)");
    expected.push_back("Clear(0, 1, 0x00000000, 1, 0)");
    const std::vector<std::string> clears = setup.calls("Clear");
    ASSERT_GE(clears.size(), expected.size());
    EXPECT_EQ(
        std::vector<std::string>(clears.end() - std::ptrdiff_t(expected.size()), clears.end()), expected);
    EXPECT_EQ(targets.current(), 0u);
    EXPECT_FALSE(theActiveEffectList().anyActive()) << "the warm-up starts no effect";
    events.clear();
}
