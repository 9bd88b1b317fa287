// The effect registry and the layer slots.
#include "ProbeEffect.h"
#include "RecordingFixture.h"
#include "RenderFixture.h"

#include "effects/ActiveEffectList.h"
#include "effects/EffectRegistry.h"

#include <gtest/gtest.h>

namespace {
// Each test gets its own fixture, but the registry and the probe log are shared by all of them.
// The test's unique_ptr owns an effect, while the slots and the registry's live set hold it by raw
// pointer. So each test calls forget() on the effects it made before they are destroyed, or a
// later releaseAll() would reach a dead one.
class EffectFramework : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Registered anew for each test, because one test below puts another factory under the
        // same name.
        registerProbeEffect();
        slots.reset();
    }

    std::unique_ptr<Effect> create(std::int32_t start, std::int32_t end, const std::string& label = "p")
    {
        // The probe writes its label into its log entries, which is how tests tell draws apart.
        return EffectRegistry::instance().createEffect(
            "Probe", start, end, 3, { ScriptArgument::fromText(label) });
    }
    ProbeEffect& probe(const std::unique_ptr<Effect>& effect) { return static_cast<ProbeEffect&>(*effect); }
    void place(std::size_t slot, const std::unique_ptr<Effect>& effect)
    {
        // The slot does not own the effect. Its visible flag is left alone, so a test hides a slot
        // after filling it.
        slots[slot].effect = effect.get();
        slots[slot].active = true;
    }

    ActiveEffectList slots;
    // Must stay above targets and render: members are built in declaration order, and both
    // initialisers call setup.context().
    RecordingSetup setup;
    TargetTable targets { setup.context(), {} };
    TestRenderContext render { setup.context(), targets };
};

TEST_F(EffectFramework, TheSevenKindsAreRegisteredByExactName)
{
    for (const char* name : { "Scene", "DeformTarget", "Fade", "Frame", "Image", "Scanlines", "Scroll" })
        EXPECT_TRUE(EffectRegistry::instance().isRegistered(name)) << name;
    // Wrong case, a trailing space and an empty name all miss, and a miss yields null.
    for (const char* name : { "image", "FADE", "Frame ", "" })
        EXPECT_EQ(EffectRegistry::instance().createEffect(name, 0, 1, 0, {}), nullptr) << name;
}

TEST_F(EffectFramework, CreateOverwritesTheBaseFieldsAndTracksLiveEffects)
{
    auto effect = create(100, 200);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->startTime, 100);
    EXPECT_EQ(effect->endTime, 200);
    EXPECT_EQ(effect->target, 3);
    EXPECT_EQ(EffectRegistry::instance().liveEffects().count(effect.get()), 1u);
    EffectRegistry::instance().forget(effect.get());
    EXPECT_EQ(EffectRegistry::instance().liveEffects().count(effect.get()), 0u);
}

TEST_F(EffectFramework, ASecondRegistrationReplacesTheFirst)
{
    struct Other final : EffectFactory {
        std::unique_ptr<Effect> create(const ScriptArgumentList&, const EffectLoadContext&) const override
        {
            return nullptr;
        }
    };
    static const Other other;
    EffectRegistry::instance().registerFactory("Probe", other);
    // The null from Other::create must pass through createEffect, which may not write the start
    // and end times into it.
    EXPECT_EQ(create(0, 1), nullptr) << "the new factory made none";
    registerProbeEffect();
    auto effect = create(0, 1);
    EXPECT_NE(effect, nullptr);
    EffectRegistry::instance().forget(effect.get());
}

TEST_F(EffectFramework, SlotsDrawFromSevenDownToZeroWithLocalTimes)
{
    auto top = create(1000, 5000, "top");
    auto bottom = create(500, 5000, "bottom");
    place(0, top);
    place(7, bottom);
    probeLog().entries.clear();
    slots.drawSlots(render, 1200);
    // Slot 7 comes first, so slot 0 is drawn last. Local time is the pass time less the start:
    // 1200 - 500 = 700 and 1200 - 1000 = 200.
    EXPECT_EQ(probeLog().entries, (std::vector<std::string> { "draw bottom 700", "draw top 200" }));
    EXPECT_EQ(probe(top).drawnWith, &render.context) << "the context reaches the effect";
    // An effect whose start lies ahead is still drawn, at a negative local time.
    auto early = create(3000, 5000, "early");
    place(3, early);
    slots.drawSlots(render, 1300);
    EXPECT_EQ(probe(early).drawnAt, (std::vector<std::int32_t> { -1700 }));
    for (auto* e : { top.get(), bottom.get(), early.get() })
        EffectRegistry::instance().forget(e);
}

TEST_F(EffectFramework, ExpiryReleasesOnceAndKeepsTheEffectLive)
{
    auto instant = create(1000, 1000); // duration 0
    auto ending = create(0, 2000);
    place(1, instant);
    place(2, ending);
    // At 1000 the instant effect has started and ended at once, and the end wins: it is released
    // without a draw.
    slots.drawSlots(render, 1000);
    EXPECT_TRUE(probe(instant).drawnAt.empty());
    EXPECT_EQ(probe(instant).releases, 1);
    EXPECT_FALSE(slots[1].active);
    EXPECT_EQ(slots[1].effect, nullptr);
    slots.drawSlots(render, 1999);
    slots.drawSlots(render, 2000); // end time reached: released, not drawn
    EXPECT_EQ(probe(ending).drawnAt, (std::vector<std::int32_t> { 1000, 1999 }));
    EXPECT_EQ(probe(ending).releases, 1);
    // The first pass emptied the slot, so later passes find nothing there to release again.
    EXPECT_EQ(probe(instant).releases, 1);
    EXPECT_FALSE(slots.anyActive());
    // Still live: a device reset reaches it again.
    EffectRegistry::instance().releaseAll();
    EXPECT_EQ(probe(instant).releases, 2);
    EXPECT_EQ(probe(ending).releases, 2);
    EffectRegistry::instance().forget(instant.get());
    EffectRegistry::instance().forget(ending.get());
}

TEST_F(EffectFramework, HiddenSlotsAreActiveButNeitherDrawnNorExpired)
{
    auto effect = create(0, 100);
    place(4, effect);
    slots[4].visible = false;
    slots.drawSlots(render, 50);
    // At 500 the end time of 100 is long past, yet a hidden slot is skipped before its expiry is
    // looked at. Once visible again, it expires on the next pass.
    slots.drawSlots(render, 500);
    EXPECT_TRUE(slots.anyActive());
    EXPECT_TRUE(probe(effect).drawnAt.empty());
    EXPECT_EQ(probe(effect).releases, 0);
    slots[4].visible = true;
    slots.drawSlots(render, 501);
    EXPECT_FALSE(slots.anyActive());
    EXPECT_EQ(probe(effect).releases, 1);
    EffectRegistry::instance().forget(effect.get());
}

TEST_F(EffectFramework, FreedSlotsAreGone)
{
    EXPECT_EQ(slots.size(), 8u);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        EXPECT_FALSE(slots[i].active);
        EXPECT_TRUE(slots[i].visible);
        EXPECT_EQ(slots[i].effect, nullptr);
    }
    slots.freeStorage();
    EXPECT_EQ(slots.size(), 0u);
    // With the storage gone the pass must visit no slot, so it has to go by the current size and
    // not by a fixed eight.
    slots.drawSlots(render, 0);
    EXPECT_FALSE(slots.anyActive());
}
}
