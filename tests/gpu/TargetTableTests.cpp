// Render targets on the recording device: targets.bin variants, letterbox viewports
// and bar clears, the once-per-frame clears, failures, release and restore.
#include "RecordingFixture.h"

#include "gpu/TargetClear.h"
#include "gpu/TargetTable.h"

#include <gtest/gtest.h>

namespace {
using Bytes = std::vector<std::uint8_t>;

// Leaves out the depth range, so it compares position and size only. Text makes a failed
// comparison readable.
std::string viewportText(const D3DVIEWPORT8& v)
{
    return std::to_string(v.X) + "," + std::to_string(v.Y) + "," + std::to_string(v.Width) + ","
        + std::to_string(v.Height);
}

// The first byte is the shadow size code, the second the letterbox flag, and the next four are the
// types of targets 1 to 4. Types 1 to 4 give square targets of 64 << type, so type 3 is 512. A
// missing byte counts as 0.
TEST(TargetTable, TargetsBinVariants)
{
    struct Case {
        const char* what;
        Bytes file;
        std::size_t size;
        std::vector<bool> exists; // per index from 1
        std::vector<UINT> widths; // requested viewport widths per index from 1 (0: none)
        int shadowCode;
        bool letterbox;
    } cases[] = {
        { "missing file", {}, 1, {}, {}, 0, false },
        { "letterbox only", { 0, 1 }, 1, {}, {}, 0, true },
        { "targets 1 and 3", { 2, 0, 3, 0, 1 }, 4, { true, false, true }, { 512, 0, 128 }, 2, false },
        { "all four", { 1, 0, 1, 2, 3, 4 }, 5, { true, true, true, true }, { 128, 256, 512, 1024 }, 1,
            false },
        { "a seventh byte changes nothing", { 1, 0, 1, 2, 3, 4, 5 }, 5, { true, true, true, true },
            { 128, 256, 512, 1024 }, 1, false },
        { "unknown types", { 0, 0, 9, 0, 6 }, 1, {}, {}, 0, false },
        { "unknown type before a target", { 0, 0, 7, 1 }, 3, { false, true }, { 0, 128 }, 0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingSetup setup(1024, 768);
        TargetTable table(setup.context(), c.file);
        // The size is one more than the highest index that got a target, not the number of
        // targets. The types 3, 0, 1 make targets 1 and 3, so the size is 4 with a gap at 2.
        // Unknown types at the end add nothing.
        ASSERT_EQ(table.size(), c.size);
        EXPECT_EQ(table.shadowSizeCode(), c.shadowCode);
        EXPECT_EQ(table.letterbox(), c.letterbox);
        // Entry 0 is the back buffer. It has a surface but no texture to sample from, and it is
        // the only entry cleared each frame by default.
        EXPECT_TRUE(table.target(0).surface);
        EXPECT_FALSE(table.target(0).texture);
        EXPECT_TRUE(table.target(0).clearEachFrame);
        // The exists and widths lists start at target 1, hence the i - 1. For a size of 1 the loop
        // does not run and the empty lists are not read.
        for (std::size_t i = 1; i < c.size; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(bool(table.target(i).surface), bool(c.exists[i - 1]));
            EXPECT_EQ(bool(table.target(i).texture), bool(c.exists[i - 1]));
            EXPECT_EQ(bool(table.target(i).depthSurface), bool(c.exists[i - 1]));
            EXPECT_FALSE(table.target(i).clearEachFrame);
            if (c.exists[i - 1]) {
                EXPECT_EQ(table.target(i).width, c.widths[i - 1]);
                EXPECT_EQ(viewportText(table.target(i).viewport),
                    viewportText({ 0, 0, c.widths[i - 1], c.widths[i - 1], 0, 1 }));
            }
        }
        // Types are kept as the file gives them, even when they make no target: 9 stays 9 although
        // target 1 is empty. Type i sits in byte 1 + i, and bytes past the end read as 0.
        for (std::size_t i = 1; i <= 4; ++i)
            EXPECT_EQ(table.types()[i], 1 + i < c.file.size() ? c.file[1 + i] : 0);
        // The back buffer carries type 5, the same type that gives a display-sized target.
        EXPECT_EQ(table.types()[0], 5);
    }
}

TEST(TargetTable, LetterboxedBackBufferViewportAndBars)
{
    RecordingSetup setup(1024, 768);
    Bytes file = { 0, 1 };
    TargetTable table(setup.context(), file);
    // A 16:9 picture 1024 wide is 1024 * 9 / 16 = 576 high. The remaining 192 rows are split in
    // two, so it starts at row 96.
    EXPECT_EQ(viewportText(table.target(0).viewport), "0,96,1024,576");
    table.beginFrame();
    setup.log().clear();
    table.select(0, 0x123456, false, false);
    // Clear rectangles are given by their edges, while a viewport is a position and a size. The
    // lower bar therefore runs from 96 + 576 = 672 to 768. The bars are always black; only the
    // picture area takes the caller's colour.
    EXPECT_EQ(setup.calls("Clear"),
        (std::vector<std::string> { "Clear(2, {0, 0, 1024, 96}, {0, 672, 1024, 768}, 1, 0x00000000, 0, 0)",
            "Clear(1, {0, 96, 1024, 672}, 1, 0x00123456, 1, 0)" }));
    EXPECT_EQ(
        setup.calls("SetViewport"), (std::vector<std::string> { "SetViewport({0, 96, 1024, 576, 0, 1})" }));
    EXPECT_EQ(table.current(), 0u);

    // A picture already 16:9 or wider keeps its whole height and has no bars.
    RecordingSetup wide(1280, 720);
    TargetTable wideTable(wide.context(), file);
    // 1280 * 9 / 16 is exactly 720, so no rows are left for bars and the select sends a single
    // clear.
    EXPECT_EQ(viewportText(wideTable.target(0).viewport), "0,0,1280,720");
    wideTable.beginFrame();
    wide.log().clear();
    wideTable.select(0, 0, false, false);
    EXPECT_EQ(wide.calls("Clear"),
        (std::vector<std::string> { "Clear(1, {0, 0, 1280, 720}, 1, 0x00000000, 1, 0)" }));
}

// A frame in which no effect draws into the screen shows black, not what an earlier
// frame (or the loading screen) left there: every frame starts by clearing the whole
// back buffer, whichever target the last frame ended on, and leaves the screen selected.
TEST(TargetTable, EveryFrameStartsWithTheWholeScreenCleared)
{
    RecordingSetup setup(1024, 768);
    Bytes file = { 0, 1, 1 };
    TargetTable table(setup.context(), file);
    // The flag for the screen is switched off to show that the clear at the start of a frame does
    // not depend on it.
    table.setClearEachFrame(0, false);
    table.select(1, 0, false, false);
    setup.log().clear();
    table.beginFrame();
    // No rectangles are passed, so the clear covers the current viewport and nothing beyond it.
    EXPECT_EQ(setup.calls("Clear"), (std::vector<std::string> { "Clear(0, 1, 0x00000000, 1, 0)" }));
    const auto calls = setup.log().calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].name, "SetRenderTarget");
    // The viewport must be widened to the whole screen before the clear, or the bars would keep
    // their old contents. The letterboxed one goes back afterwards for drawing.
    EXPECT_EQ(calls[1].text(), "SetViewport({0, 0, 1024, 768, 0, 1})");
    EXPECT_EQ(calls[2].name, "Clear");
    EXPECT_EQ(calls[3].text(), "SetViewport({0, 96, 1024, 576, 0, 1})");
    EXPECT_EQ(table.current(), 0u);
    // The clear went to the back buffer and its depth surface, as selecting the screen does.
    table.select(0, 0, false, false);
    // One call comes from beginFrame and one from the select. Identical text means the same colour
    // and depth surfaces.
    const auto targets = setup.calls("SetRenderTarget");
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0], targets[1]);
}

TEST(TargetTable, DisplaySizedTargetIsLetterboxedAtItsTop)
{
    // A card of power-of-two textures, so that D3DX's rounding shows.
    RecordingSetup setup(1024, 768, [](recording::AdapterConfig& adapter) {
        // Both bits matter: the conditional flag would still allow some textures of other sizes,
        // so it is removed while the power-of-two limit is set.
        adapter.caps.TextureCaps =
            (adapter.caps.TextureCaps | D3DPTEXTURECAPS_POW2) & ~D3DPTEXTURECAPS_NONPOW2CONDITIONAL;
    });
    Bytes file = { 0, 1, 5 };
    TargetTable table(setup.context(), file);
    ASSERT_EQ(table.size(), 2u);
    // The texture may be larger than the display, here 1024 x 1024. Width and height are the
    // texture's, and the part in use is given by the viewport.
    EXPECT_GE(table.target(1).width, 1024u);
    EXPECT_GE(table.target(1).height, 768u);
    // Unlike the back buffer, this target has its picture at row 0 and not at row 96, since it
    // needs no bar above it.
    EXPECT_EQ(viewportText(table.target(1).viewport), "0,0,1024,576");
    // Created with the size D3DX asked for.
    EXPECT_EQ(setup.calls("CreateTexture"),
        (std::vector<std::string> {
            "CreateTexture(1024, 1024, 1, 1, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, -> texture#1)" }));

    Bytes plain = { 0, 0, 5 };
    TargetTable unboxed(setup.context(), plain);
    // Without the letterbox the viewport is the display's 768 rows, not the 1024 of the texture.
    EXPECT_EQ(viewportText(unboxed.target(1).viewport), "0,0,1024,768");
}

// A colour clear happens on the first select in a frame and only for a target whose flag is set.
// The depth and stencil arguments are separate requests, carried out without the flag.
TEST(TargetTable, ClearsOncePerFrameAndOnlyWhenAsked)
{
    RecordingSetup setup(800, 600);
    Bytes file = { 0, 0, 2, 2 };
    TargetTable table(setup.context(), file);
    table.setClearEachFrame(2, true);
    table.setClearEachFrame(9, true); // beyond the table: ignored
    table.beginFrame();
    setup.log().clear();
    // The first of these two selects clears and the second finds it already done. Clearing again
    // would wipe what was drawn between them.
    table.select(2, 0xFF0000FF, false, false);
    table.select(2, 0xFF0000FF, false, false);
    table.select(1, 0, false, false); // no clear flag
    table.select(1, 0, true, true); // depth and stencil only
    // Flags 1 are the colour only. Flags 6 are depth (2) plus stencil (4), so the colour of target
    // 1 survives.
    EXPECT_EQ(setup.calls("Clear"),
        (std::vector<std::string> { "Clear(1, {0, 0, 256, 256}, 1, 0xFF0000FF, 1, 0)",
            "Clear(1, {0, 0, 256, 256}, 6, 0x00000000, 1, 0)" }));
    // The target is set on each select, even when it is already the current one.
    EXPECT_EQ(setup.log().count("SetRenderTarget"), 4u);
    EXPECT_EQ(table.current(), 1u);

    // Starting a frame makes the once-per-frame clear due again.
    table.beginFrame();
    setup.log().clear();
    table.select(2, 0, false, false);
    EXPECT_EQ(setup.log().count("Clear"), 1u) << "the next frame clears again";
}

TEST(TargetTable, SelectingNothingKeepsTheCurrentTarget)
{
    RecordingSetup setup(800, 600);
    Bytes file = { 0, 0, 0, 1 };
    TargetTable table(setup.context(), file);
    table.select(2, 0, false, false);
    setup.log().clear();
    // Target 1 has type 0 and is an empty entry, 3 is the first index past the table, and -1 shows
    // that the index is signed. A depth clear is requested as well, and it must not reach target
    // 2, which is still selected.
    for (std::int32_t index : { 1, 3, -1, 100 })
        table.select(index, 0, true, false);
    EXPECT_TRUE(setup.log().calls().empty());
    EXPECT_EQ(table.current(), 2u);
}

TEST(TargetTable, TheClearCommandReachesTheTable)
{
    RecordingSetup setup(800, 600);
    Bytes file = { 0, 0, 1 };
    {
        TargetTable table(setup.context(), file);
        // As the entry routine installs it for the table's lifetime.
        setTargetClearHandler(
            [&table](std::uint32_t index, bool clear) { table.setClearEachFrame(index, clear); });
        // The free function passes its arguments to the installed handler, so callers can reach
        // the table without holding a reference to it.
        setTargetClearEachFrame(1, true);
        setTargetClearEachFrame(0, false);
        setTargetClearEachFrame(2, true);
        EXPECT_TRUE(table.target(1).clearEachFrame);
        EXPECT_FALSE(table.target(0).clearEachFrame);
        EXPECT_EQ(table.size(), 2u) << "an index beyond the table is ignored";
        // The handler refers to the table, so it has to be removed before the table is destroyed
        // at the closing brace.
        setTargetClearHandler({});
    }
    setTargetClearEachFrame(1, true); // no table: nothing happens
}

TEST(TargetTable, FailedCreationDropsTheTargetAndIsLogged)
{
    // The failures cover successive steps in making a target. Whichever one fails, the parts
    // already made must be given up as well, so a target exists completely or not at all.
    const std::pair<const char*, const char*> failures[] = {
        { "CreateTexture", "CreateTexture" },
        { "Texture::GetSurfaceLevel", "GetSurfaceLevel" },
        { "CreateDepthStencilSurface", "CreateDepthStencilSurface" },
    };
    for (const auto& [call, logged] : failures) {
        SCOPED_TRACE(call);
        RecordingSetup setup(800, 600);
        setup.log().failCall(call, E_OUTOFMEMORY, 1);
        // Target 1 is 512 wide and target 2 is 128. They are made in order, so the single failure
        // hits target 1.
        Bytes file = { 0, 0, 3, 1 };
        TargetTable table(setup.context(), file);
        // Target 1 failed and was dropped; target 2 was made afterwards, leaving 1 empty.
        ASSERT_EQ(table.size(), 3u);
        EXPECT_FALSE(table.target(1).surface);
        EXPECT_FALSE(table.target(1).texture);
        EXPECT_FALSE(table.target(1).depthSurface);
        EXPECT_TRUE(table.target(2).surface);
        // The back buffer's two surfaces, target 2's texture and depth surface, and
        // nothing of target 1.
        std::vector<std::string> held = setup.device->heldDefaultPoolResources();
        // The labels are gathered only to show what was held if the count is wrong.
        std::string labels;
        for (const std::string& label : held)
            labels += label + " ";
        EXPECT_EQ(held.size(), 4u) << labels;
        EXPECT_EQ(errorLogLines(logged), 1u);
    }
}

TEST(TargetTable, ReleaseAndRestoreAroundAReset)
{
    RecordingSetup setup(1024, 768);
    // This makes a letterboxed screen, a 512 target, a display-sized one, a gap for the unknown
    // type 9 and a 128 target. The gap must stay a gap at index 3 after the restore.
    Bytes file = { 0, 1, 3, 5, 9, 1 };
    TargetTable table(setup.context(), file);
    ASSERT_EQ(table.size(), 5u);
    // The sizes are noted before the release, to compare them with the rebuilt targets.
    std::vector<std::pair<UINT, UINT>> sizes;
    for (std::size_t i = 0; i < table.size(); ++i)
        sizes.emplace_back(table.target(i).width, table.target(i).height);

    table.releaseAll();
    // The loop includes entry 0: the table also holds references to the back buffer's surfaces,
    // and those have to go before a reset too.
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_FALSE(table.target(i).surface);
        EXPECT_FALSE(table.target(i).texture);
        EXPECT_FALSE(table.target(i).depthSurface);
    }
    EXPECT_TRUE(setup.device->heldDefaultPoolResources().empty());
    D3DPRESENT_PARAMETERS parameters = setup.profile.presentParameters;
    ASSERT_EQ(setup.device->Reset(&parameters), D3D_OK);

    setup.log().clear();
    table.restore();
    for (std::size_t i : { 0u, 1u, 2u, 4u }) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(table.target(i).surface);
        EXPECT_EQ(table.target(i).width, sizes[i].first);
        EXPECT_EQ(table.target(i).height, sizes[i].second);
    }
    EXPECT_FALSE(table.target(3).surface) << "type 9 makes no target, before or after";
    // Targets 1, 2 and 4 each get a texture again. The back buffer needs none.
    EXPECT_EQ(setup.log().count("CreateTexture"), 3u);
    std::vector<std::string> names = setup.log().names();
    std::vector<std::string> tail(names.end() - 3, names.end());
    // Restoring ends by clearing, presenting the cleared picture and clearing again, so that old
    // memory contents are not shown after a reset.
    EXPECT_EQ(tail, (std::vector<std::string> { "Clear", "Present", "Clear" }));
    EXPECT_EQ(setup.calls("Clear").front(), "Clear(0, 3, 0x00000000, 1, 0)");
    EXPECT_EQ(setup.log().count("Texture::GetSurfaceLevel"), 3u);
}
}
