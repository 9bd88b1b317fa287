// The Scroll effect on the recording device: its text split into lines and laid out
// with the font, the scroll position, the page cache with the text on each page, the
// ribbon's vertices and lighting, a device reset in the middle, and bad input.
#include "RecordingFixture.h"
#include "RenderFixture.h"

#include "archive/FileTable.h"
#include "effects/EffectRegistry.h"
#include "effects/ScriptCommands.h"
#include "effects/ScriptLoader.h"
#include "effects/ScrollEffect.h"
#include "effects/ScrollRibbon.h"
#include "gpu/TargetTable.h"
#include "script/ScriptText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {
using Bytes = std::vector<std::uint8_t>;

// CR LF is read as one line end, but LF CR as two, with an empty line between them. A line end
// closes the line before it and opens none after it, so "A\r\n" is one line while "A\n\r" gives
// "A" and an empty one. A zero byte is ordinary text here and ends nothing.
TEST(ScrollText, LinesEndAtCrLfALoneCrOrALoneLf)
{
    using Lines = std::vector<std::string_view>;
    // The case with a zero byte has to pass its length, 5, because a string_view made from the
    // bare literal would stop at the zero and hold just "A".
    struct Case {
        std::string_view text;
        Lines lines;
    } cases[] = {
        { "", {} },
        { "A", { "A" } },
        { "A\r\nB", { "A", "B" } },
        { "A\rB", { "A", "B" } },
        { "A\nB", { "A", "B" } },
        { "A\n\rB", { "A", "", "B" } },
        { "A\r\n\r\nB", { "A", "", "B" } },
        { "A\r\rB", { "A", "", "B" } },
        { "A\n\nB", { "A", "", "B" } },
        { "A\r\n", { "A" } },
        { "A\n\r", { "A", "" } },
        { "\n", { "" } },
        { "\r\n\r\n", { "", "" } },
        { std::string_view("A\0B\nC", 5), { std::string_view("A\0B", 3), "C" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(splitScrollLines(c.text), c.lines) << "text of " << c.text.size() << " bytes";
}

// The position is localTime * speed / 512000 - 1.05: speed is in pixels a second, time in
// milliseconds, and a page is 512 pixels high. For 6912 ms at 100 that is 691200 / 512000 = 1.35,
// less 1.05 = 0.3. A negative speed starts from the same -1.05 and moves the other way.
TEST(ScrollPosition, LocalTimeTimesSpeedInPages)
{
    struct Case {
        std::int32_t localTime, speed;
        double position;
    } cases[] = {
        { 0, 100, -1.05 },
        { 10240, 100, 0.95 },
        { 6912, 100, 0.3 },
        { 10240, -100, -3.05 },
        // 50 minutes at 1000 pixels a second: 3e9 overflows 32 bits.
        { 3000000, 1000, 3000000000.0 / 512000 - 1.05 },
        { 2147483647, 2147483647, 2147483647.0 * 2147483647.0 / 512000 - 1.05 },
        { 2147483647, -2147483647 - 1, -2147483647.0 * 2147483648.0 / 512000 - 1.05 },
    };
    // The tolerance grows with the position because the largest cases reach about 9e12, where
    // neighbouring doubles are about 0.002 apart and a fixed tiny bound could not be met.
    for (const Case& c : cases)
        EXPECT_NEAR(ScrollEffect::scrollPosition(c.localTime, c.speed), c.position,
            1e-9 * std::fabs(c.position) + 1e-12)
            << c.localTime << " ms at " << c.speed;
}

// A page is a grid of 10 by 10 vertices, stored row by row, 10 units wide and 10 high. A row keeps
// its height and turns about the vertical line x = 5 by an angle that swings up to 30 degrees
// either way. Row 9 of page n and row 0 of page n + 1 have the same phase, position + n + 1, so
// neighbouring pages meet without a gap.
TEST(ScrollRibbon, RowsTurnAboutThePagesCentreLine)
{
    const double position = 0.3;
    const std::int64_t page = 1;
    RibbonGrid grid;
    buildRibbon(position, page, grid);
    for (int i = 0; i < 10; ++i) {
        // The phase advances 1.3089969 radians, 75 degrees, per page. For row 0 here it is 1.3
        // pages, or 97.5 degrees, which gives a turn of about 29.7 degrees.
        const double t = 0.5235988 * std::sin((position + page + i / 9.0) * 1.3089969);
        for (int j = 0; j < 10; ++j) {
            // The signed distance from the centre line, -5 at column 0 to 5 at column 9. The turn
            // splits it into cos(t) along x and sin(t) along z, so a row keeps its length of 10.
            const double s = -5 + j * 10 / 9.0;
            const RibbonVertex& v = grid[std::size_t(i * 10 + j)];
            EXPECT_NEAR(v.x, 5 + s * std::cos(t), 1e-5);
            EXPECT_NEAR(v.y, -i * 10 / 9.0, 1e-5);
            EXPECT_NEAR(v.z, s * std::sin(t), 1e-5);
            EXPECT_EQ(v.nx, 0.0f);
            EXPECT_EQ(v.ny, 0.0f);
            // The normal stays (0, 0, 1) even where a row is turned; it does not follow the twist.
            EXPECT_EQ(v.nz, 1.0f);
            EXPECT_NEAR(v.u, j / 9.0, 1e-7);
            EXPECT_NEAR(v.v, i / 9.0, 1e-7);
        }
    }
    // Page n's top edge sits at 10 (p - n) + 5: at -1.05 page 0 is just below the view.
    EXPECT_NEAR(ribbonTop(-1.05, 0), -5.5, 1e-6);
    // 10 (0.3 - 1) + 5 = -2, the same height that the world matrix of page 1 must hold in
    // RibbonVerticesLightAndView.
    EXPECT_NEAR(ribbonTop(0.3, 1), -2.0, 1e-6);
}

// A Scroll effect on the recording device (1024 x 768, no letterbox), its text given
// as the archive file "credits.txt".
class ScrollDrawing : public ::testing::Test {
protected:
    // Members are constructed in the order they are declared, and targets and render are built
    // from setup's context, so setup has to stay first.
    RecordingSetup setup { 1024, 768 };
    TargetTable targets { setup.context(), Bytes { 0, 0 } };
    TestRenderContext render { setup.context(), targets };

    // Builds the effect through the registry, as a script would, and hands it over to the test.
    // The table stores "credits.txt" while the argument says "Credits.txt", so the calls that find
    // the text also show that the lookup ignores case. With present false the table stays empty.
    std::unique_ptr<ScrollEffect> make(
        std::string_view text, std::int32_t speed, bool present = true, std::int32_t target = 0)
    {
        FileTable::Entries entries;
        if (present)
            entries.emplace("credits.txt", FileData(text));
        // The table dies when make returns, while the tests go on using the effect, so the effect
        // must have taken what it needs from the file while it was being created.
        FileTable files(std::move(entries));
        EffectLoadContext context { nullptr, &files, setup.device, &setup.profile };
        auto effect = EffectRegistry::instance().createEffect("Scroll", 0, 100000000, target,
            { ScriptArgument::fromText("Credits.txt"), ScriptArgument::fromInteger(speed) }, context);
        // EXPECT instead of ASSERT, since ASSERT returns from the function without a value and
        // this one has to return a pointer.
        EXPECT_NE(effect, nullptr);
        // The registry has to forget the effect while the pointer is still at hand; the next line
        // gives ownership to the caller, who then destroys the effect.
        EffectRegistry::instance().forget(effect.get());
        return std::unique_ptr<ScrollEffect>(static_cast<ScrollEffect*>(effect.release()));
    }

    // The local time at which speed 100 reaches scroll position p.
    static std::int32_t at(double position) { return std::int32_t(std::lround((position + 1.05) * 5120)); }

    // How many glyph draws each page rendering of the last draw made: the calls between
    // one SetRenderTarget to a page (without depth) and the next that succeeds.
    std::vector<std::size_t> glyphDrawsPerPage()
    {
        // The log is read from its start, so a test that has drawn before must clear it first, or
        // the earlier frame's pages are counted too. A page without text still gets an entry, with
        // 0.
        std::vector<std::size_t> perPage;
        bool inPage = false;
        for (const recording::RecordedCall& call : setup.log().calls()) {
            // A failed SetRenderTarget leaves the old target in place, so it neither opens a new
            // page nor closes the current one.
            if (call.name == "SetRenderTarget" && call.result == D3D_OK) {
                inPage = call.arguments.size() == 2 && call.arguments[1] == "NULL";
                if (inPage)
                    perPage.push_back(0);
            } else if (inPage && call.name == "DrawPrimitiveUP") {
                // back() is valid here because inPage becomes true only together with a push.
                ++perPage.back();
            }
        }
        return perPage;
    }

    // Lines of the layout with some part on page n: bottom at or below its top, top above its end.
    static std::size_t linesOnPage(const ScrollEffect& effect, std::int64_t page)
    {
        // The bottom edge is compared with >=, so a line that ends exactly on a page's top edge
        // counts for that page as well as for the one above. A negative page gives 0, as no line
        // starts above row 0.
        std::size_t count = 0;
        for (const ScrollLine& line : effect.lines())
            count += line.rect.bottom >= page * 512 && line.rect.top < page * 512 + 512;
        return count;
    }

    // The text ends in a line end, which adds no further line, so the layout has exactly count
    // lines.
    static std::string numberedLines(int count)
    {
        std::string text;
        for (int n = 0; n < count; ++n)
            text += "Line " + std::to_string(n) + "\r\n";
        return text;
    }
};

// An empty line gets no entry in lines(); it shows only as a gap. Both texts therefore give two
// entries, A at rows 0 to 40 and B at 80 to 120. The lone CR further down leaves no gap, and B
// starts at 40.
TEST_F(ScrollDrawing, EmptyLinesTakeTheHeightOfXAndLinesAreCentredInTheColumn)
{
    for (std::string_view text : { std::string_view("A\r\n\r\nB"), std::string_view("A\n\rB") }) {
        auto effect = make(text, 100);
        const auto& lines = effect->lines();
        ASSERT_EQ(lines.size(), 2u);
        const LONG h = effect->emptyLineHeight();
        EXPECT_EQ(h, 40) << "a 40-pixel cell";
        EXPECT_EQ(lines[0].text, "A");
        EXPECT_EQ(lines[0].rect.top, 0);
        EXPECT_EQ(lines[0].rect.bottom, 40);
        EXPECT_EQ(lines[1].text, "B");
        EXPECT_EQ(lines[1].rect.top, lines[0].rect.bottom + h);
        for (const ScrollLine& line : lines) {
            const LONG width = line.rect.right - line.rect.left;
            EXPECT_GT(width, 0);
            EXPECT_EQ(line.rect.left, (512 - width) >> 1);
        }
    }
    auto lone = make("A\rB", 100);
    ASSERT_EQ(lone->lines().size(), 2u);
    EXPECT_EQ(lone->lines()[1].rect.top, 40);
}

// Offsets in the messages count bytes from the start of the text, starting at 0: in "Caf\x81" the
// bad byte is number 3. The effect is still made in these cases, since make expects one.
TEST_F(ScrollDrawing, BadTextIsShownAsFarAsItGoesAndSaidOnce)
{
    struct Case {
        std::string text;
        std::string said; // empty: nothing to say
    } cases[] = {
        { "Caf\x81\r\nok", "has a byte at offset 3 that is no character of code page 1250" },
        { std::string("A\0B", 3), "has a byte at offset 1" },
        { "\x01", "has a byte at offset 0" },
        { "Ko\x9a\xedk \xe8\xe1st\tdal\x9a\xed", "" }, // Czech letters and a tab are text
        { std::string(60, 'W'), "line 1 of \"Credits.txt\" is wider than the 512-pixel column" },
        { "", "text file \"Credits.txt\" has no text" },
        { "\r\n\r\n", "text file \"Credits.txt\" has no text" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        ::testing::internal::CaptureStderr();
        auto effect = make(c.text, 100);
        const std::string said = ::testing::internal::GetCapturedStderr();
        if (c.said.empty()) {
            EXPECT_EQ(said, "");
            // Leaving here also protects the check of the last two characters: on an empty string
            // size() - 2 wraps to a huge offset and substr throws.
            continue;
        }
        EXPECT_NE(said.find("Moonquarry: Scroll: "), std::string::npos) << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(said.substr(said.size() - 2), "\r\n");
    }
    // The wide line overhangs both sides of the column alike.
    ::testing::internal::CaptureStderr();
    // The warning for this line has been checked above; it is captured again just to keep it out
    // of the test's output.
    auto wide = make(std::string(60, 'W'), 100);
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(wide->lines().size(), 1u);
    const RECT rect = wide->lines()[0].rect;
    EXPECT_GT(rect.right - rect.left, 512);
    // The shift rounds down where / 2 would round towards zero: a width of 601 gives -89 >> 1 =
    // -45, not -44. The expectation must use the same form as the layout, or odd widths would
    // differ by a pixel.
    EXPECT_EQ(rect.left, (512 - (rect.right - rect.left)) >> 1);
    EXPECT_LT(rect.left, 0);
}

// The capture spans construction and both draws, so a message repeated on the second frame would
// be caught. At speed 0 the position stays at -1.05, where page 0 is still below the view.
TEST_F(ScrollDrawing, AMissingFileAnEmptyTextOrSpeedZeroDrawNothingButSelectTheTarget)
{
    struct Case {
        const char* what;
        std::string_view text;
        bool present;
        std::int32_t speed;
        std::string said;
    } cases[] = {
        { "missing file", "", false, 100,
            "Moonquarry: Scroll: text file \"Credits.txt\" is not in the data" },
        { "empty text", "", true, 100, "has no text" },
        { "speed 0", "Hello", true, 0, "Moonquarry: Scroll: speed 0 keeps the text below the view" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::testing::internal::CaptureStderr();
        auto effect = make(c.text, c.speed, c.present);
        setup.log().clear();
        effect->draw(render, 1000);
        // At speed 100 this is position 2.86, well past the start, so an effect with text would
        // have pages by now.
        effect->draw(render, 20000);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        // The first and the last occurrence are at the same place only if the message appears
        // once.
        EXPECT_EQ(said.find(c.said), said.rfind(c.said)) << "said once: " << said;
        EXPECT_EQ(setup.log().count("CreateTexture"), 0u);
        EXPECT_EQ(setup.log().count("DrawIndexedPrimitiveUP"), 0u);
        EXPECT_EQ(setup.log().count("SetRenderTarget"), 2u) << "the target is selected on each draw";
        EXPECT_TRUE(effect->pageIndices().empty());
    }
}

// The constructor is called directly, so its exception arrives here as the const char* it throws.
// The table is empty too, yet a missing text file alone still gives an effect, as the test above
// shows; it is the missing device that stops this one.
TEST_F(ScrollDrawing, NoFontNoEffect)
{
    FileTable files(FileTable::Entries {});
    EffectLoadContext noDevice { nullptr, &files, nullptr, nullptr };
    try {
        ScrollEffect effect(
            { ScriptArgument::fromText("credits.txt"), ScriptArgument::fromInteger(10) }, noDevice);
        FAIL() << "made without a font";
    } catch (const char* message) {
        EXPECT_STREQ(message, "Unable to create font");
    }
}

// The held pages are the whole number nearest the position and its two neighbours: 0.3 gives -1 to
// 1, 0.7 gives 0 to 2. Page n's centre lies at height 10 (p - n), so the nearest page is the one
// across the middle of the view.
TEST_F(ScrollDrawing, PagesHeldAtAPositionAndTheTextOnEach)
{
    const std::string text = numberedLines(40);
    struct Case {
        double position;
        std::vector<std::int64_t> pages;
    } cases[] = { { 0.3, { -1, 0, 1 } }, { 0.7, { 0, 1, 2 } }, { -1.05, { -2, -1, 0 } } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        // A new effect for each position starts with no pages, so three textures must be created
        // and three pages rendered.
        auto effect = make(text, 100);
        setup.log().clear();
        effect->draw(render, at(c.position));
        EXPECT_EQ(effect->pageIndices(), c.pages);
        std::vector<std::string> created = setup.calls("CreateTexture");
        ASSERT_EQ(created.size(), 3u);
        EXPECT_EQ(created[0].rfind("CreateTexture(512, 512, 1, ", 0), 0u) << created[0];
        // Textures in the default pool do not survive a device reset and must be released before
        // it, which is what releaseResources is for.
        EXPECT_NE(created[0].find("D3DPOOL_DEFAULT"), std::string::npos) << created[0];
        std::vector<std::size_t> expected;
        for (std::int64_t page : c.pages)
            expected.push_back(linesOnPage(*effect, page));
        // A line of text costs one draw call, so draws can be compared with lines. The order
        // counts as well: pages are rendered from the lowest number up.
        EXPECT_EQ(glyphDrawsPerPage(), expected);
    }
    // Lines of 40 pixels at y = 40 n: line 12 (480 to 520) crosses into page 1 and is
    // drawn on both pages.
    auto effect = make(text, 100);
    setup.log().clear();
    effect->draw(render, at(0.3));
    EXPECT_EQ(glyphDrawsPerPage(), (std::vector<std::size_t> { 0, 13, 14 }));
}

TEST_F(ScrollDrawing, PagesMoveOnWithTheTextAndKeepTheirTextures)
{
    // 200 lines of 40 pixels fill 8000 rows, about 15.6 pages, so even page 10 in the last step
    // has text to count.
    auto effect = make(numberedLines(200), 100);
    effect->draw(render, at(0.3));
    ASSERT_EQ(effect->pageIndices(), (std::vector<std::int64_t> { -1, 0, 1 }));
    // The steps share one effect and must run in this order, because rendered counts the pages
    // that the step before did not hold. Going from 0, 1, 2 to 2, 3, 4 keeps page 2 and renders
    // two.
    struct Step {
        double position;
        std::vector<std::int64_t> pages;
        std::size_t rendered;
    } steps[] = {
        { 0.45, { -1, 0, 1 }, 0 }, // still current
        { 0.5, { 0, 1, 2 }, 1 }, // page -1 is 1.5 pages behind: its texture becomes page 2
        { 1.2, { 0, 1, 2 }, 0 },
        { 2.9, { 2, 3, 4 }, 2 },
        { 9.0, { 8, 9, 10 }, 3 },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.position);
        setup.log().clear();
        effect->draw(render, at(step.position));
        EXPECT_EQ(effect->pageIndices(), step.pages);
        EXPECT_EQ(setup.log().count("CreateTexture"), 0u) << "textures are used again";
        EXPECT_EQ(glyphDrawsPerPage().size(), step.rendered);
        std::vector<std::size_t> expected;
        // The text moves forward, so the newly rendered pages are the last ones in the list.
        for (std::size_t k = step.pages.size() - step.rendered; k < step.pages.size(); ++k)
            expected.push_back(linesOnPage(*effect, step.pages[k]));
        EXPECT_EQ(glyphDrawsPerPage(), expected);
    }
}

TEST_F(ScrollDrawing, AfterReleasingItsResourcesTheSamePagesAreRenderedAgain)
{
    auto effect = make(numberedLines(40), 100);
    effect->draw(render, at(0.3));
    // The log has not been cleared, but this was the effect's first draw, so what it holds is one
    // frame's pages.
    const std::vector<std::size_t> before = glyphDrawsPerPage();
    effect->releaseResources();
    // A second release finds nothing left to free and must do no harm.
    effect->releaseResources();
    EXPECT_TRUE(effect->pageIndices().empty());
    setup.log().clear();
    effect->draw(render, at(0.3));
    EXPECT_EQ(effect->pageIndices(), (std::vector<std::int64_t> { -1, 0, 1 }));
    EXPECT_EQ(setup.log().count("CreateTexture"), 3u);
    EXPECT_EQ(glyphDrawsPerPage(), before);
    // Fixed numbers as well, since two equally wrong frames would pass the comparison with before.
    EXPECT_EQ(glyphDrawsPerPage(), (std::vector<std::size_t> { 0, 13, 14 }));
}

TEST_F(ScrollDrawing, APageThatCannotBeMadeIsMadeOnTheNextFrameAndNothingLandsElsewhere)
{
    struct Case {
        const char* call;
        std::vector<std::int64_t> firstFrame;
    } cases[] = {
        // The second texture cannot be created: one page this frame.
        { "CreateTexture", { -1 } },
        // The second page cannot be made the render target: its text would land in the
        // page before it, or on the screen.
        { "Texture::GetSurfaceLevel", { -1 } },
        { "SetRenderTarget", { -1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        auto effect = make(numberedLines(40), 100);
        setup.log().clear();
        // Page -1 goes through and the failure strikes at page 0. Afterwards neither page 0 nor
        // page 1 may be listed as held, or the next frame would take it for rendered and show a
        // page without its text.
        setup.log().failCall(c.call, E_OUTOFMEMORY, 1, 1);
        effect->draw(render, at(0.3));
        EXPECT_EQ(effect->pageIndices(), c.firstFrame);
        // One page cleared, and text drawn only while a page is the target.
        std::size_t pageClears = 0;
        for (const std::string& clear : setup.calls("Clear"))
            pageClears += clear == "Clear(0, 1, 0x00000000, 0, 0)";
        // A clear sent after the failed target change would wipe page -1 or the screen and would
        // make this 2.
        EXPECT_EQ(pageClears, 1u);
        EXPECT_EQ(glyphDrawsPerPage(), (std::vector<std::size_t> { 0 }));
        // This counts text draws on whatever target, whereas glyphDrawsPerPage sees just those
        // made while a page is selected.
        EXPECT_EQ(setup.log().count("DrawPrimitiveUP"), 0u) << "page -1 has no text";
        setup.log().clearFailures();
        setup.log().clear();
        effect->draw(render, at(0.31));
        EXPECT_EQ(effect->pageIndices(), (std::vector<std::int64_t> { -1, 0, 1 }));
        // Page -1 survived the failed frame and is not rendered again, so two entries are
        // expected, not three.
        EXPECT_EQ(glyphDrawsPerPage(), (std::vector<std::size_t> { 13, 14 }));
    }
}

TEST_F(ScrollDrawing, ALongEffectScrollsOnInsteadOfWrappingBack)
{
    // 20 minutes at 2000 pixels a second: 2.4e9 pixels, more than 32 bits hold.
    auto effect = make(numberedLines(3), 2000);
    // Wrapped to 32 bits, 2.4e9 would become -1894967296 and the position about -3702 instead of
    // 4686.45.
    effect->draw(render, 1200000);
    const double position = 1200000.0 * 2000 / 512000 - 1.05; // 4686.45
    // Rounding down finds the middle page here because the fraction, .45, is below one half; from
    // .5 on the nearest page would be the next one.
    const auto whole = std::int64_t(std::floor(position));
    EXPECT_EQ(effect->pageIndices(), (std::vector<std::int64_t> { whole - 1, whole, whole + 1 }));
    EXPECT_EQ(glyphDrawsPerPage(), (std::vector<std::size_t> { 0, 0, 0 })) << "far past the text";
}

TEST_F(ScrollDrawing, RibbonVerticesLightAndView)
{
    auto effect = make(numberedLines(40), 100);
    setup.log().clear();
    // Calculated back from the whole millisecond that at() rounds to, so the expected values use
    // the position the effect really has.
    const double position = ScrollEffect::scrollPosition(at(0.3), 100);
    effect->draw(render, at(0.3));
    auto draws = setup.log().callsNamed("DrawIndexedPrimitiveUP");
    ASSERT_EQ(draws.size(), 3u);
    const std::int64_t pages[3] = { -1, 0, 1 };
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(pages[n]);
        // 9 by 9 cells of two triangles make 162 triangles, or 486 indices. A vertex is 32 bytes:
        // eight floats for place, normal and texture coordinates.
        EXPECT_EQ(
            draws[n].text(), "DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 100, 162, D3DFMT_INDEX16, 32)");
        std::vector<RibbonVertex> grid(draws[n].vertexData.size() / sizeof(RibbonVertex));
        std::memcpy(grid.data(), draws[n].vertexData.data(), grid.size() * sizeof(RibbonVertex));
        ASSERT_EQ(grid.size(), 100u);
        for (int i = 0; i < 10; ++i) {
            const double t = 0.5235988 * std::sin((position + pages[n] + i / 9.0) * 1.3089969);
            // Both edges and a column next to the centre line: the edges move most under the
            // twist, the inner one hardly at all.
            for (int j : { 0, 4, 9 }) {
                const double s = -5 + j * 10 / 9.0;
                EXPECT_NEAR(grid[std::size_t(i * 10 + j)].x, 5 + s * std::cos(t), 1e-4);
                EXPECT_NEAR(grid[std::size_t(i * 10 + j)].z, s * std::sin(t), 1e-4);
            }
        }
        std::vector<std::uint16_t> indices(draws[n].indexData.size() / 2);
        std::memcpy(indices.data(), draws[n].indexData.data(), indices.size() * 2);
        ASSERT_EQ(indices.size(), 486u);
        // The first cell: 0 and 1 are in the top row, 10 and 11 right below them. Both triangles
        // share the diagonal from 10 to 1.
        EXPECT_EQ(std::vector<std::uint16_t>(indices.begin(), indices.begin() + 6),
            (std::vector<std::uint16_t> { 10, 0, 1, 10, 1, 11 }));
    }
    // The last page's place, the right-handed view from (0, 0, 12) and its projection.
    IDirect3DDevice8& device = *setup.device;
    // The device keeps the transforms set last, so the world matrix read here belongs to page 1,
    // the last one drawn.
    D3DMATRIX world {}, view {}, projection {};
    device.GetTransform(D3DTS_WORLD, &world);
    device.GetTransform(D3DTS_VIEW, &view);
    device.GetTransform(D3DTS_PROJECTION, &projection);
    // Moves the grid's x range from 0..10 to -5..5, which puts the line the rows turn about in the
    // middle of the view.
    EXPECT_NEAR(world._41, -5.0, 1e-6);
    EXPECT_NEAR(world._42, (position - 1) * 10 + 5, 1e-5);
    EXPECT_NEAR(view._33, 1.0, 1e-6);
    EXPECT_NEAR(view._43, -12.0, 1e-6);
    // The field of view is 45 degrees high, so yScale is 1 / tan(22.5 degrees), about 2.414;
    // dividing by the 4:3 aspect gives about 1.811 across. The depth terms follow from a near
    // plane at 1 and a far plane at 1000, and the near plane being 1 is why _33 and _43 are equal.
    const double yScale = 1 / std::tan(0.7853982 / 2);
    EXPECT_NEAR(projection._22, yScale, 1e-5);
    EXPECT_NEAR(projection._11, yScale / (1024.0 / 768.0), 1e-5);
    EXPECT_NEAR(projection._33, 1000.0 / (1.0 - 1000.0), 1e-5);
    EXPECT_NEAR(projection._34, -1.0, 1e-6);
    EXPECT_NEAR(projection._43, 1000.0 / (1.0 - 1000.0), 1e-5);
    // A white point light at the camera, a white material, blending off at the end.
    D3DLIGHT8 light {};
    ASSERT_EQ(device.GetLight(0, &light), D3D_OK);
    EXPECT_EQ(light.Type, D3DLIGHT_POINT);
    EXPECT_EQ(light.Position.z, 12.0f);
    EXPECT_EQ(light.Range, 1000.0f);
    EXPECT_EQ(light.Attenuation0, 1.0f);
    EXPECT_EQ(light.Diffuse.r, 1.0f);
    EXPECT_EQ(light.Ambient.g, 1.0f);
    BOOL enabled = FALSE;
    device.GetLightEnable(0, &enabled);
    EXPECT_TRUE(enabled);
    D3DMATERIAL8 material {};
    device.GetMaterial(&material);
    EXPECT_EQ(material.Diffuse.a, 1.0f);
    EXPECT_EQ(material.Emissive.r, 0.0f);
    DWORD value = 0;
    device.GetRenderState(D3DRS_ALPHABLENDENABLE, &value);
    EXPECT_EQ(value, DWORD(FALSE));
    device.GetRenderState(D3DRS_CULLMODE, &value);
    EXPECT_EQ(value, DWORD(D3DCULL_NONE));
    device.GetRenderState(D3DRS_ZENABLE, &value);
    EXPECT_NE(value, DWORD(FALSE)) << "the page rendering switched the z test back on";
    // The last clear comes after the pages have been rendered and touches depth alone, so the
    // picture already on the target stays behind the text.
    EXPECT_EQ(setup.calls("Clear").back(), "Clear(0, 2, 0x00000000, 1, 0)") << "flags 2: the z buffer";
}

// Selecting target 3 cannot change the device's target, and after rendering pages that would still
// be a page's texture. The ribbon would then be drawn into a page, so the target from before the
// draw has to be back in place first.
TEST_F(ScrollDrawing, OnATargetThatDoesNotExistTheRibbonStaysOutOfThePages)
{
    auto effect = make(numberedLines(40), 100, true, 3);
    setup.log().clear();
    targets.select(0, 0, false, false);
    // The recorded text of the call that selects the screen is kept, to be compared with the last
    // target change before each ribbon draw.
    const std::string screen = setup.calls("SetRenderTarget").back();
    setup.log().clear();
    effect->draw(render, at(0.3));
    std::string last;
    for (const recording::RecordedCall& call : setup.log().calls()) {
        if (call.name == "SetRenderTarget")
            last = call.text();
        if (call.name == "DrawIndexedPrimitiveUP") {
            EXPECT_EQ(last, screen);
        }
    }
    // Without this count the loop would pass even if no ribbon had been drawn.
    EXPECT_EQ(setup.log().count("DrawIndexedPrimitiveUP"), 3u);
}

// Goes the whole way from script text to a laid-out effect: the text is compiled, stored as
// "demo_script.bin", loaded, and its start event holds the effect. The quoted name and the number
// after it arrive as text file and speed, in that order.
TEST_F(ScrollDrawing, TheScriptGivesTheEffectItsTextFile)
{
    const std::vector<std::uint8_t> script
        = compileScriptText("0 start Scroll lead=0 duration=1000 target=0 slot=0 \"Credits.txt\" 100\n");
    FileTable::Entries entries;
    entries.emplace("demo_script.bin", FileData(script.data(), script.size()));
    entries.emplace("credits.txt", FileData(std::string_view("Thanks\nfor watching")));
    FileTable files(std::move(entries));
    ScriptEventList events;
    loadScript(events, EffectLoadContext { nullptr, &files, setup.device, &setup.profile });
    ASSERT_EQ(events.size(), 1u);
    auto* start = dynamic_cast<StartEffectEvent*>(&events[0]);
    ASSERT_NE(start, nullptr);
    auto* scroll = dynamic_cast<ScrollEffect*>(start->effect());
    ASSERT_NE(scroll, nullptr);
    ASSERT_EQ(scroll->lines().size(), 2u);
    EXPECT_EQ(scroll->lines()[1].text, "for watching");
    EXPECT_EQ(scroll->speed, 100);
}
}
