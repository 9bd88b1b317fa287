// Records to events: skipped records, the five commands and their effect on the slots.
#include "ProbeEffect.h"
#include "RecordingFixture.h"
#include "RenderFixture.h"
#include "ScriptBytes.h"

#include "archive/FileTable.h"
#include "effects/ActiveEffectList.h"
#include "effects/ScriptCommands.h"
#include "effects/ScriptLoader.h"
#include "gpu/TargetClear.h"

#include <gtest/gtest.h>

#include <cstring>
#include <typeindex>
#include <utility>

namespace {
// Tests write records with ScriptBytes, let the loader turn them into events, then run chosen
// events by hand and look at the slots of the global active effect list. Effects come into being
// during the load and belong to their start events; a slot merely points at one. The effect list,
// the probe log and the registry are shared by the whole process, so SetUp and TearDown bring the
// list and the log back to a known state around each test.
class ScriptCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerProbeEffect();
        theActiveEffectList().reset();
        probeLog().entries.clear();
    }
    void TearDown() override
    {
        // Clearing the events destroys the effects; the reset then drops the slots' pointers to
        // them. Nothing may draw between the two steps.
        events.clear();
        theActiveEffectList().reset();
    }

    void load(ScriptBytes& script)
    {
        std::vector<std::uint8_t> bytes = script.bytes();
        parseScript(bytes, events);
    }
    // A start record for a probe effect labelled `label`.
    static ScriptBytes& start(ScriptBytes& script, std::int32_t time, const std::string& label,
        std::int32_t leadIn, std::int32_t duration, std::int32_t target, std::int32_t slot)
    {
        // The command itself uses five arguments: name, lead-in, duration, target and slot. The
        // label comes sixth and so is the first of the effect's own arguments.
        return script.record(2, time)
            .text("Probe")
            .integer(leadIn)
            .integer(duration)
            .integer(target)
            .integer(slot)
            .text(label);
    }
    // Declared before targets and render because both are built from its context.
    RecordingSetup setup;
    TargetTable targets { setup.context(), {} };
    TestRenderContext render { setup.context(), targets };

    ProbeEffect* effectOf(std::size_t event)
    {
        // Both casts are unchecked: the event must be a start record that names "Probe". A start
        // outside the slots has no effect and gives null.
        return static_cast<ProbeEffect*>(static_cast<StartEffectEvent&>(events[event]).effect());
    }

    ScriptEventList events;
};

TEST_F(ScriptCommands, SkippedRecordsLeaveTheirNeighboursIntact)
{
    // A body needs five bytes for its type and time before it can become an event, so lengths 4
    // and 0 are passed over, as are types with no command. That the records at 10 and 50 both
    // survive shows that a skipped record uses up exactly its own length.
    ScriptBytes script;
    script.record(3, 10).integer(1).integer(0);
    script.body({ 3, 0, 0, 0 }); // length 4
    script.body({}); // length 0
    script.record(9, 20).integer(1).integer(0);
    script.record(-128, 30).integer(1).integer(0);
    script.record(-1, 30).integer(1).integer(0);
    for (int type : { 0, 1, 5, 6 })
        script.record(type, 40).integer(1).integer(0);
    script.record(3, 50).integer(2).integer(0);
    load(script);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].time, 10);
    EXPECT_EQ(events[1].time, 50);
}

TEST_F(ScriptCommands, EachCommandTypeBuildsItsOwnEvent)
{
    const std::pair<int, std::type_index> cases[] = {
        { 2, typeid(StartEffectEvent) },
        { 3, typeid(ShowSlotEvent) },
        { 4, typeid(TargetClearEvent) },
        { 7, typeid(RetargetEffectEvent) },
        { 8, typeid(EffectParameterEvent) },
    };
    for (const auto& [type, event] : cases) {
        // Slot 9 of a start command is outside the slots: no effect is looked up.
        ScriptBytes script;
        script.record(type, 70).text("Nope").integer(0).integer(1).integer(0).integer(9);
        // parseRecord takes a body without the length field. The script is left unfinished here
        // because bytes() would move the body away.
        std::unique_ptr<ScriptEvent> built = parseRecord(script.currentBody());
        // This has to stop the test, since typeid on a dereferenced null pointer throws.
        ASSERT_NE(built, nullptr) << type;
        EXPECT_EQ(std::type_index(typeid(*built)), event) << type;
        EXPECT_EQ(built->time, 70) << type;
    }
}

TEST_F(ScriptCommands, EventsKeepFileOrderWhateverTheirTimes)
{
    ScriptBytes script;
    for (std::int32_t time : { 500, 100, 100, -5, 700 })
        script.record(3, time).integer(0).integer(1);
    load(script);
    ASSERT_EQ(events.size(), 5u);
    std::vector<std::int32_t> times;
    for (std::size_t i = 0; i < events.size(); ++i)
        times.push_back(events[i].time);
    // Loading does not sort: -5 stays in fourth place, and the two records at 100 stay separate.
    EXPECT_EQ(times, (std::vector<std::int32_t> { 500, 100, 100, -5, 700 }));
}

TEST_F(ScriptCommands, LengthFieldsPastTheEndAreDamagedData)
{
    // The first input announces 9 bytes but only 5 follow; the second ends inside the four-byte
    // length field itself.
    for (std::vector<std::uint8_t> bytes :
        { std::vector<std::uint8_t> { 9, 0, 0, 0, 3, 0, 0, 0, 0 }, std::vector<std::uint8_t> { 5, 0 } }) {
        ScriptEventList list;
        try {
            parseScript(bytes, list);
            ADD_FAILURE() << "no error";
        } catch (const char* message) {
            // The error is thrown as a plain C string, so a handler for std::exception would not
            // catch it.
            EXPECT_STREQ(message, "Damaged data");
        }
    }
}

TEST_F(ScriptCommands, StartCreatesTheEffectAtLoadAndFillsItsSlotAtItsTime)
{
    ScriptBytes script;
    start(script, 1000, "a", 200, 3000, 2, 4);
    load(script);
    ASSERT_EQ(events.size(), 1u);
    ProbeEffect* effect = effectOf(0);
    ASSERT_NE(effect, nullptr);
    // The lead-in moves the start back, 1000 - 200 = 800, while the duration counts from the
    // record's time, 1000 + 3000 = 4000. The effect therefore spans 3200 ms in all.
    EXPECT_EQ(effect->startTime, 800);
    EXPECT_EQ(effect->endTime, 4000);
    EXPECT_EQ(effect->target, 2);
    EXPECT_EQ(effect->label, "a");
    EXPECT_EQ(EffectRegistry::instance().liveEffects().count(effect), 1u);
    // Loading has created the effect, but the slot stays empty until the event runs.
    EXPECT_FALSE(theActiveEffectList()[4].active);

    theActiveEffectList()[4].visible = false;
    events[0].execute();
    EXPECT_TRUE(theActiveEffectList()[4].active);
    EXPECT_FALSE(theActiveEffectList()[4].visible) << "visibility is not changed by a start";
    EXPECT_EQ(theActiveEffectList()[4].effect, effect);

    // At its own time the effect is at local time lead-in.
    theActiveEffectList()[4].visible = true;
    theActiveEffectList().drawSlots(render, 1000);
    EXPECT_EQ(effect->drawnAt, (std::vector<std::int32_t> { 200 }));

    // The event owns the effect, so dropping it destroys the effect and takes it out of the live
    // set. From here on the pointer serves as a lookup key and must not be dereferenced.
    events.clear();
    EXPECT_EQ(EffectRegistry::instance().liveEffects().count(effect), 0u);
    EXPECT_EQ(probeLog().entries.back(), "deleted a");
}

TEST_F(ScriptCommands, LoadingTheScriptHandsTheLoadContextToEveryEffect)
{
    ScriptBytes script;
    start(script, 0, "a", 0, 1000, 0, 1);
    start(script, 500, "b", 0, 1000, 0, 2);
    const std::vector<std::uint8_t> bytes = script.bytes();
    FileTable::Entries entries;
    // loadScript looks the script up in the context's file table under this name.
    entries.emplace("demo_script.bin", FileData(bytes.data(), bytes.size()));
    FileTable files(std::move(entries));
    loadScript(events, EffectLoadContext { nullptr, &files, nullptr, nullptr });
    ASSERT_EQ(events.size(), 2u);
    // Addresses are compared, so the effect must have been given this very table and not a copy.
    EXPECT_EQ(effectOf(0)->loadedFrom, &files);
    EXPECT_EQ(effectOf(1)->loadedFrom, &files);
}

TEST_F(ScriptCommands, StartOutsideTheSlotsDoesNothingAndLooksNothingUp)
{
    // Slots run from 0 to 7, so 8 is the first one past the end. The name is unknown and would
    // make the load throw if it were looked up; a quiet load proves that the slot is checked
    // before the name.
    for (std::int32_t slot : { 8, -1, 1000 }) {
        SCOPED_TRACE(slot);
        ScriptBytes script;
        script.record(2, 0).text("NoSuchEffect").integer(0).integer(100).integer(0).integer(slot);
        load(script);
        ASSERT_EQ(events.size(), 1u);
        auto& event = static_cast<StartEffectEvent&>(events[0]);
        EXPECT_FALSE(event.hasSlot());
        EXPECT_EQ(event.effect(), nullptr);
        event.execute();
        EXPECT_FALSE(theActiveEffectList().anyActive());
        events.clear();
    }
}

TEST_F(ScriptCommands, UnknownEffectNameStopsTheLoad)
{
    // Names are matched by exact case, and an empty name is unknown like the others. The slot is a
    // valid one here, so the lookup does take place.
    for (const char* name : { "NoSuchEffect", "probe", "PROBE", "" }) {
        ScriptBytes script;
        script.record(2, 0).text(name).integer(0).integer(100).integer(0).integer(1);
        try {
            load(script);
            ADD_FAILURE() << "no error for " << name;
        } catch (const std::string& message) {
            // This error is a std::string, unlike the C string thrown for damaged data.
            EXPECT_EQ(message, std::string("Unsupported effect \"") + name + "\"");
        }
    }
}

// The message is shown as a C string: a zero byte in the name is written out, not
// allowed to end the message early.
TEST_F(ScriptCommands, UnknownEffectNameIsQuotedWhole)
{
    ScriptBytes script;
    // The explicit length of 6 keeps the zero byte and what follows it; built from the literal
    // alone, the string would end after "Fa".
    script.record(2, 0).text(std::string("Fa\0de\"", 6)).integer(0).integer(100).integer(0).integer(1);
    try {
        load(script);
        ADD_FAILURE() << "no error";
    } catch (const std::string& message) {
        EXPECT_EQ(message, "Unsupported effect \"Fa\\x00de\\\"\"");
        // Equal lengths prove that the message has no zero byte in it.
        EXPECT_EQ(std::strlen(message.c_str()), message.size());
    }
}

TEST_F(ScriptCommands, OwnArgumentsReachTheEffectWithAllViews)
{
    ScriptBytes script;
    script.record(2, 0)
        .text("Probe")
        .integer(0)
        .integer(10)
        .integer(0)
        .integer(0)
        .text("x")
        .real(2.5f)
        .integer(-4);
    load(script);
    const ScriptArgumentList& own = effectOf(0)->arguments;
    // Eight arguments less the five that the command uses leave three, so "x" is at index 0 for
    // the effect.
    ASSERT_EQ(own.size(), 3u);
    EXPECT_EQ(own[0].text(), "x");
    EXPECT_EQ(own[1].integer(), 2);
    EXPECT_EQ(own[1].real(), 2.5f);
    EXPECT_EQ(own[2].real(), -4.0f);
}

TEST_F(ScriptCommands, ASecondStartReplacesTheSlotsEffectWithoutReleasingIt)
{
    ScriptBytes script;
    start(script, 0, "first", 0, 5000, 0, 3);
    start(script, 100, "second", 0, 5000, 0, 3);
    load(script);
    events[0].execute();
    events[1].execute();
    // The second effect began at 100 and is drawn at 200, hence local time 100. The first would
    // still be running, but no slot points at it any more.
    theActiveEffectList().drawSlots(render, 200);
    EXPECT_TRUE(effectOf(0)->drawnAt.empty());
    // Replacing does not release: the first event still owns its effect, and releaseAll finds it
    // through the registry rather than through a slot.
    EXPECT_EQ(effectOf(0)->releases, 0);
    EXPECT_EQ(effectOf(1)->drawnAt, (std::vector<std::int32_t> { 100 }));
    // A device reset still reaches the replaced effect.
    EffectRegistry::instance().releaseAll();
    EXPECT_EQ(effectOf(0)->releases, 1);
}

TEST_F(ScriptCommands, HidingASlotStopsDrawingAndExpiryUntilShownAgain)
{
    ScriptBytes script;
    start(script, 0, "a", 0, 1000, 0, 2);
    script.record(3, 0).integer(2).integer(0);
    script.record(3, 0).integer(2).integer(7); // any nonzero shows
    script.record(3, 0).integer(8).integer(0); // past the slots: nothing
    script.record(3, 0).integer(-1).integer(0);
    load(script);
    ASSERT_EQ(events.size(), 5u);
    events[0].execute();
    events[1].execute();
    theActiveEffectList().drawSlots(render, 500);
    // The effect ended at 1000, but a hidden slot is passed over before its end time is looked at.
    theActiveEffectList().drawSlots(render, 2000);
    EXPECT_TRUE(effectOf(0)->drawnAt.empty());
    EXPECT_TRUE(theActiveEffectList()[2].active) << "a hidden slot does not expire";
    EXPECT_EQ(effectOf(0)->releases, 0);

    events[2].execute();
    // Slots 8 and -1 still produce events; running them must leave slot 2 visible.
    events[3].execute();
    events[4].execute();
    EXPECT_TRUE(theActiveEffectList()[2].visible);
    // Once shown, the slot is looked at again: 2001 is past the end, so the effect is released
    // once and the slot emptied without a draw.
    theActiveEffectList().drawSlots(render, 2001);
    EXPECT_FALSE(theActiveEffectList()[2].active);
    EXPECT_EQ(theActiveEffectList()[2].effect, nullptr);
    EXPECT_EQ(effectOf(0)->releases, 1);
}

TEST_F(ScriptCommands, RetargetAndParametersNeedAnEffectInTheSlot)
{
    ScriptBytes script;
    start(script, 0, "a", 0, 1000, 0, 5);
    script.record(7, 0).integer(5).integer(3);
    script.record(8, 0).integer(5).integer(11).integer(-12);
    script.record(7, 0).integer(6).integer(4); // empty slot
    script.record(7, 0).integer(99).integer(4); // no such slot
    load(script);
    ProbeEffect* effect = effectOf(0);
    // Run ahead of the start, these commands are dropped and not kept for later, which is why they
    // are run again once the slot is filled.
    events[1].execute();
    events[2].execute();
    EXPECT_EQ(effect->target, 0) << "nothing in slot 5 yet";
    EXPECT_TRUE(effect->parameters.empty());

    events[0].execute();
    events[1].execute();
    events[2].execute();
    events[3].execute();
    events[4].execute();
    EXPECT_EQ(effect->target, 3);
    EXPECT_EQ(effect->parameters, (std::vector<std::pair<std::int32_t, std::int32_t>> { { 11, -12 } }));

    // Expired: the slot holds no effect any more, so the commands do nothing.
    theActiveEffectList().drawSlots(render, 1000);
    events[1].execute();
    events[2].execute();
    EXPECT_EQ(effect->parameters.size(), 1u);
}

// Kept at namespace scope so that the handler can reach it without capturing anything. It outlives
// the test, which therefore clears it before use.
std::vector<std::pair<std::uint32_t, bool>> clearRequests;

TEST_F(ScriptCommands, TargetClearGoesToTheInstalledTargets)
{
    ScriptBytes script;
    script.record(4, 0).integer(1).integer(1);
    script.record(4, 0).integer(-1).integer(0);
    script.record(4, 0).integer(2).integer(5).integer(99); // extra arguments ignored
    load(script);
    clearRequests.clear();
    events[0].execute(); // no targets yet: nothing
    // The clear event hands its slot number on as unsigned with no range check, so -1 arrives as
    // 0xFFFFFFFF, and any nonzero second argument, such as 5, arrives as true.
    setTargetClearHandler([](std::uint32_t index, bool clear) { clearRequests.emplace_back(index, clear); });
    events[0].execute();
    events[1].execute();
    events[2].execute();
    // Removed before the checks so that no later test finds this handler installed.
    setTargetClearHandler(nullptr);
    EXPECT_EQ(clearRequests,
        (std::vector<std::pair<std::uint32_t, bool>> { { 1, true }, { 0xFFFFFFFFu, false }, { 2, true } }));
}

TEST_F(ScriptCommands, CommandsReadMissingArgumentsAsEmpty)
{
    ScriptBytes script;
    script.record(3, 0); // no arguments: slot 0, hidden
    script.record(2, 0).text("Probe"); // slot 0 from the empty argument
    load(script);
    ASSERT_EQ(events.size(), 2u);
    events[0].execute();
    EXPECT_FALSE(theActiveEffectList()[0].visible);
    auto& start = static_cast<StartEffectEvent&>(events[1]);
    EXPECT_TRUE(start.hasSlot());
    ASSERT_NE(start.effect(), nullptr);
    // Missing numbers read as 0, so the effect gets no lead-in, no duration and slot 0, and ends
    // at 0 + 0.
    EXPECT_EQ(start.effect()->endTime, 0);
}

TEST_F(ScriptCommands, TimesWrapInThirtyTwoBits)
{
    ScriptBytes script;
    start(script, INT32_MAX, "a", -1, 1, 0, 0);
    load(script);
    // Start is INT32_MAX - (-1) and end is INT32_MAX + 1; both pass the top of the range by one
    // and wrap to INT32_MIN.
    EXPECT_EQ(effectOf(0)->startTime, INT32_MIN);
    EXPECT_EQ(effectOf(0)->endTime, INT32_MIN);
}
}
