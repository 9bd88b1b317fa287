// The settings dialog without its window, over recording adapters: the valid modes,
// snapping the remembered mode, the cascade of the mode lists, adapters without modes,
// and what "&GO!" hands over and remembers.
#include "app/SettingsDialog.h"

#include "SettingsFixture.h"

#include <gtest/gtest.h>

namespace {

using Dialog = SettingsDialogControls;

// Drives the settings dialog through its list controls and reads back the entries, the selection,
// the chosen mode and the file it writes. A test first writes the remembered lines, because the
// dialog takes them up when it opens; OpenDialog then builds the adapters and opens the dialog on
// them. Each select() changes the shared settings at once and refills the lists that depend on it,
// while the file is written only by go(). Messages to the user are collected in a recorder instead
// of being shown.
std::vector<std::string> texts(const SettingsDialog& dialog, Dialog::List list)
{
    std::vector<std::string> out;
    for (int i = 0; i < dialog.entryCount(list); ++i)
        out.emplace_back(dialog.entryText(list, i));
    return out;
}

// Needs a list with a selected entry: the selection can be -1, as it is for an empty list of sound
// devices.
std::string selectedText(const SettingsDialog& dialog, Dialog::List list)
{
    return dialog.entryText(list, dialog.selection(list));
}

int indexOf(const SettingsDialog& dialog, Dialog::List list, const std::string& text)
{
    for (int i = 0; i < dialog.entryCount(list); ++i)
        if (text == dialog.entryText(list, i))
            return i;
    // The failure is recorded but does not stop the test, so a caller goes on with -1 as its
    // index.
    ADD_FAILURE() << "no entry " << text;
    return -1;
}

::testing::AssertionResult sameMode(const D3DDISPLAYMODE& got, const D3DDISPLAYMODE& want)
{
    // All four fields count, so two 32-bit formats of the same size and rate are different modes
    // here. The lists could not tell them apart, as both read "32bpp".
    if (got.Width == want.Width && got.Height == want.Height && got.RefreshRate == want.RefreshRate
        && got.Format == want.Format)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
        << got.Width << "x" << got.Height << "@" << got.RefreshRate << " format " << got.Format << ", want "
        << want.Width << "x" << want.Height << "@" << want.RefreshRate << " format " << want.Format;
}

std::string rememberedMode(UINT width, UINT height, UINT refresh, D3DFORMAT format = D3DFMT_X8R8G8B8)
{
    // The format is written as its number: 800, 600, 60 and the default format give "Last Mode=800
    // 600 60 22".
    return "Last Mode=" + std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(refresh)
        + " " + std::to_string(int(format)) + "\n";
}

// A dialog over recording adapters, opened on the test's settings file.
struct OpenDialog {
    OpenDialog(std::vector<recording::AdapterConfig> adapters, const SettingsStore& store,
        std::vector<std::string> sounds = { "Default", "No sound", "Speakers" })
        : direct3d(recordingAdapters(std::move(adapters)))
        , dialog(*direct3d, settings, std::move(sounds), store)
    {
        // Opening snaps the remembered mode, so the settings hold a chosen mode and the lists are
        // filled as soon as the constructor ends.
        dialog.open(messages);
    }
    // The order of these members matters. The dialog works on the Direct3D object, the settings
    // and the messages, so it is declared last: it is built after them and destroyed before them.
    ComPtr<recording::RecordingDirect3D> direct3d;
    DisplaySettings settings;
    RecordedMessages messages;
    SettingsDialog dialog;
};

// 32-bit modes in ascending order, 1024 x 768 only at 60 and 75 Hz.
std::vector<D3DDISPLAYMODE> ascendingModes()
{
    return { displayMode(640, 480, 60), displayMode(800, 600, 60), displayMode(1024, 768, 60),
        displayMode(1024, 768, 75), displayMode(1280, 1024, 60) };
}

}

class SettingsDialogTest : public WithSettingsFile { };

TEST_F(SettingsDialogTest, RememberedModeSnapsOntoTheValidModes)
{
    struct Case {
        D3DDISPLAYMODE remembered;
        D3DDISPLAYMODE chosen;
    };
    // Modes are ordered by width, height, refresh rate and then bit depth. 1152x864 at 60 Hz
    // therefore lies above 1024x768 at 75 Hz, although its rate is lower, and snaps down to it.
    const Case cases[] = {
        // The largest valid mode below it in the mode order.
        { displayMode(1024, 768, 85), displayMode(1024, 768, 75) },
        { displayMode(1024, 768, 75), displayMode(1024, 768, 75) },
        { displayMode(1152, 864, 60), displayMode(1024, 768, 75) },
        // The bit depth comes last in the order: 75 Hz at 32 bits lies above 75 Hz at 16.
        { displayMode(1024, 768, 75, D3DFMT_R5G6B5), displayMode(1024, 768, 60) },
        // Nothing below it: the first valid mode.
        { displayMode(600, 400, 60), displayMode(640, 480, 60) },
    };
    for (const Case& c : cases) {
        const D3DDISPLAYMODE& r = c.remembered;
        // The file must be written before the dialog is built, since it is read on opening.
        remember(rememberedMode(r.Width, r.Height, r.RefreshRate, r.Format));
        OpenDialog open({ adapterWithModes("Card", ascendingModes()) }, store());
        SCOPED_TRACE(rememberedMode(r.Width, r.Height, r.RefreshRate, r.Format));
        EXPECT_TRUE(sameMode(open.settings.mode, c.chosen));
        EXPECT_EQ(selectedText(open.dialog, Dialog::resolutionList),
            std::to_string(c.chosen.Width) + "x" + std::to_string(c.chosen.Height));
        EXPECT_EQ(
            selectedText(open.dialog, Dialog::refreshRateList), std::to_string(c.chosen.RefreshRate) + "Hz");
        EXPECT_TRUE(open.messages.shown.empty());
    }
}

TEST_F(SettingsDialogTest, RememberedModeAt85HzListsTheRatesOfItsResolution)
{
    remember(rememberedMode(1024, 768, 85));
    OpenDialog open({ adapterWithModes("Card", ascendingModes()) }, store());
    // Five modes give four resolutions, because 1024x768 is listed once for its two rates. The
    // refresh list holds the rates of the selected resolution and bit depth only.
    EXPECT_EQ(texts(open.dialog, Dialog::resolutionList),
        (std::vector<std::string> { "640x480", "800x600", "1024x768", "1280x1024" }));
    EXPECT_EQ(texts(open.dialog, Dialog::bitDepthList), std::vector<std::string> { "32bpp" });
    EXPECT_EQ(texts(open.dialog, Dialog::refreshRateList), (std::vector<std::string> { "60Hz", "75Hz" }));
    EXPECT_EQ(selectedText(open.dialog, Dialog::refreshRateList), "75Hz");
}

TEST_F(SettingsDialogTest, FirstValidModeAboveTheRememberedOneIsKept)
{
    remember(rememberedMode(1024, 768, 60));
    OpenDialog open(
        { adapterWithModes(
            "Card", { displayMode(1280, 1024, 60), displayMode(640, 480, 60), displayMode(800, 600, 60) }) },
        store());
    // 800x600 would be the largest mode below the remembered one, yet 1280x1024 is chosen: the
    // result depends on the order in which the adapter lists its modes, and the first one stays
    // when it already lies above. A change that sorts the modes or looks for the best match would
    // fail here.
    EXPECT_TRUE(sameMode(open.settings.mode, displayMode(1280, 1024, 60)));
    EXPECT_EQ(selectedText(open.dialog, Dialog::resolutionList), "1280x1024");
}

TEST_F(SettingsDialogTest, MissingSettingsFileGivesTheDefaultsSnapped)
{
    OpenDialog open({ adapterWithModes("Card", ascendingModes()) }, store());
    // 1024 x 768 at 200 Hz, 32 bits, adapter 0, sound device 0.
    EXPECT_TRUE(sameMode(open.settings.mode, displayMode(1024, 768, 75)));
    EXPECT_EQ(open.dialog.selection(Dialog::adapterList), 0);
    EXPECT_EQ(open.dialog.selection(Dialog::soundDeviceList), 0);
}

TEST_F(SettingsDialogTest, DefaultRefreshRateIsShownAsDefaultAndStoredAsZero)
{
    remember(rememberedMode(800, 600, 60));
    OpenDialog open(
        { adapterWithModes("Card", { displayMode(800, 600, 0), displayMode(800, 600, 60) }) }, store());
    // The entries stand in the adapter's order, so index 0 below is "Default", the mode with rate
    // 0.
    ASSERT_EQ(texts(open.dialog, Dialog::refreshRateList), (std::vector<std::string> { "Default", "60Hz" }));
    EXPECT_EQ(selectedText(open.dialog, Dialog::refreshRateList), "60Hz");

    open.dialog.select(Dialog::refreshRateList, 0);
    // The settings change with the selection itself, before go() is called.
    EXPECT_EQ(open.settings.mode.RefreshRate, 0u);
    ASSERT_TRUE(open.dialog.go());
    EXPECT_EQ(remembered(), "Last Adapter=0\nLast Mode=800 600 0 22\nLast Sound Device=0\n");
}

TEST_F(SettingsDialogTest, AlphaModeListsAs32BitsAndKeepsItsFormat)
{
    OpenDialog open(
        { adapterWithModes("Card",
            { displayMode(1024, 768, 60, D3DFMT_A8R8G8B8), displayMode(1024, 768, 60, D3DFMT_R5G6B5) }) },
        store());
    // The depths are listed as the adapter offers them, 32 before 16. No file was written, so the
    // default of 1024x768 at 32 bits is snapped, and it lands on the alpha format.
    ASSERT_EQ(texts(open.dialog, Dialog::bitDepthList), (std::vector<std::string> { "32bpp", "16bpp" }));
    EXPECT_EQ(open.settings.mode.Format, D3DFMT_A8R8G8B8);

    open.dialog.select(Dialog::bitDepthList, 1);
    EXPECT_EQ(open.settings.mode.Format, D3DFMT_R5G6B5);
    // 32 stands for X8R8G8B8, which the adapter does not list: the snap finds A8R8G8B8.
    open.dialog.select(Dialog::bitDepthList, 0);
    EXPECT_EQ(open.settings.mode.Format, D3DFMT_A8R8G8B8);
    ASSERT_TRUE(open.dialog.go());
    // 21 is the number of A8R8G8B8. The adapter's own format is stored, not the 22 of X8R8G8B8
    // that the 32-bit entry asks for.
    EXPECT_EQ(remembered(), "Last Adapter=0\nLast Mode=1024 768 60 21\nLast Sound Device=0\n");
}

TEST_F(SettingsDialogTest, SmallModesAndOtherFormatsNeverAppear)
{
    struct Case {
        D3DDISPLAYMODE mode;
        bool valid;
    };
    // A valid mode is at least 640 wide and 480 high, has a format with a known bit depth and is
    // accepted by the device. Each refused case breaks one of these rules, apart from the first,
    // which is too small both ways.
    const Case cases[] = {
        { displayMode(320, 240, 60), false },
        { displayMode(640, 400, 70), false }, // wide enough, too short
        { displayMode(512, 768, 60), false }, // tall enough, too narrow
        { displayMode(640, 480, 60), true },
        { displayMode(640, 480, 60, D3DFMT_A4R4G4B4), false }, // accepted by the device, no bit depth
        { displayMode(800, 600, 60, D3DFMT_R8G8B8), false }, // refused by the device
        { displayMode(800, 600, 60, D3DFMT_X1R5G5B5), true },
        { displayMode(800, 600, 60, D3DFMT_A1R5G5B5), true },
    };
    std::vector<D3DDISPLAYMODE> modes, valid;
    for (const Case& c : cases) {
        modes.push_back(c.mode);
        if (c.valid)
            valid.push_back(c.mode);
    }
    recording::AdapterConfig adapter = adapterWithModes("Card", modes);
    // With this format accepted by the device, its missing bit depth is the only reason left to
    // drop the 640x480 mode that uses it.
    adapter.backBufferFormats.insert(D3DFMT_A4R4G4B4);
    adapter.backBufferFormats.insert(D3DFMT_A1R5G5B5);
    OpenDialog open({ adapter }, store());

    // The size is asserted first because the loop indexes both lists together. It also checks that
    // the valid modes keep the adapter's order.
    ASSERT_EQ(open.settings.validModes.size(), valid.size());
    for (std::size_t i = 0; i < valid.size(); ++i)
        EXPECT_TRUE(sameMode(open.settings.validModes[i], valid[i]));
    EXPECT_EQ(
        texts(open.dialog, Dialog::resolutionList), (std::vector<std::string> { "640x480", "800x600" }));
    open.dialog.select(Dialog::resolutionList, 1);
    // The two 800x600 modes differ only in having an alpha bit, so they share one resolution entry
    // and one depth entry.
    EXPECT_EQ(texts(open.dialog, Dialog::bitDepthList), std::vector<std::string> { "15bpp" });
}

TEST_F(SettingsDialogTest, AdapterWithoutModesShowsTheMessageAndDisablesGo)
{
    OpenDialog open({ adapterWithModes("First card", ascendingModes()),
                        adapterWithModes("Second card", { displayMode(320, 240, 60) }) },
        store());
    EXPECT_EQ(
        texts(open.dialog, Dialog::adapterList), (std::vector<std::string> { "First card", "Second card" }));
    EXPECT_TRUE(open.dialog.goEnabled());
    EXPECT_TRUE(open.messages.shown.empty());

    // Choosing the adapter is enough to bring up the message; go() need not be tried.
    open.dialog.select(Dialog::adapterList, 1);
    ASSERT_EQ(open.messages.shown.size(), 1u);
    EXPECT_EQ(open.messages.shown[0].first,
        "No valid modes found on this adapter.\r\nPlease try to upgrade your driver.");
    EXPECT_EQ(open.messages.shown[0].second, "Error!");
    EXPECT_FALSE(open.dialog.goEnabled());
    EXPECT_EQ(open.dialog.entryCount(Dialog::resolutionList), 0);
    EXPECT_EQ(open.dialog.entryCount(Dialog::refreshRateList), 0);
    // The refusal lies in go() itself and not just in the disabled button: it returns false and
    // writes no file.
    EXPECT_FALSE(open.dialog.go());
    EXPECT_FALSE(std::filesystem::exists(path));

    open.dialog.select(Dialog::adapterList, 0);
    // Still the one message from before: going back to an adapter with modes adds none and fills
    // the lists again.
    EXPECT_EQ(open.messages.shown.size(), 1u);
    EXPECT_TRUE(open.dialog.goEnabled());
    EXPECT_EQ(open.dialog.entryCount(Dialog::resolutionList), 4);
    EXPECT_TRUE(open.dialog.go());
    // The visit to the empty adapter leaves no trace: the mode is again 1024x768 at 75 Hz, to
    // which the defaults snap on this adapter.
    EXPECT_EQ(remembered(), "Last Adapter=0\nLast Mode=1024 768 75 22\nLast Sound Device=0\n");
}

TEST_F(SettingsDialogTest, RememberedAdapterWithoutModesShowsTheMessageOnOpening)
{
    remember("Last Adapter=1\n");
    OpenDialog open(
        { adapterWithModes("First card", ascendingModes()), adapterWithModes("Second card", {}) }, store());
    // The remembered adapter stays selected although it has no modes. The dialog does not move to
    // the first card by itself, so the user has to choose another one before going on.
    EXPECT_EQ(open.dialog.selection(Dialog::adapterList), 1);
    EXPECT_EQ(open.messages.shown.size(), 1u);
    EXPECT_FALSE(open.dialog.goEnabled());
}

TEST_F(SettingsDialogTest, RememberedAdapterOutOfRangeBecomesTheFirst)
{
    struct Case {
        const char* remembered;
        int adapter;
    };
    // With two adapters, 1 is the last index in range and 2 the first beyond it. 4294967295 is the
    // largest unsigned 32-bit number and would become -1 as a signed one, so it checks that such a
    // value does not slip past the range test.
    const Case cases[] = { { "1", 1 }, { "2", 0 }, { "7", 0 }, { "4294967295", 0 } };
    for (const Case& c : cases) {
        remember(std::string("Last Adapter=") + c.remembered + "\n");
        OpenDialog open({ adapterWithModes("First card", ascendingModes()),
                            adapterWithModes("Second card", { displayMode(800, 600, 60) }) },
            store());
        EXPECT_EQ(open.dialog.selection(Dialog::adapterList), c.adapter) << c.remembered;
        // The list and the settings must agree, or the dialog would show one adapter and hand over
        // another.
        EXPECT_EQ(open.settings.adapter, UINT(c.adapter)) << c.remembered;
        EXPECT_TRUE(open.dialog.goEnabled());
    }
}

TEST_F(SettingsDialogTest, ChangesCascadeDownTheLists)
{
    remember(rememberedMode(640, 480, 60, D3DFMT_R5G6B5));
    OpenDialog open(
        { adapterWithModes("Card",
            { displayMode(640, 480, 60), displayMode(640, 480, 60, D3DFMT_R5G6B5), displayMode(800, 600, 60),
                displayMode(800, 600, 75), displayMode(800, 600, 85, D3DFMT_R5G6B5) }) },
        store());
    EXPECT_EQ(texts(open.dialog, Dialog::bitDepthList), (std::vector<std::string> { "32bpp", "16bpp" }));
    EXPECT_EQ(selectedText(open.dialog, Dialog::bitDepthList), "16bpp");
    // 640x480 has one mode at each depth, so a single rate is left once 16 bits are selected.
    EXPECT_EQ(texts(open.dialog, Dialog::refreshRateList), std::vector<std::string> { "60Hz" });

    // 800 x 600 has no 60 Hz at 16 bits: the nearest mode of that resolution is taken.
    open.dialog.select(Dialog::resolutionList, indexOf(open.dialog, Dialog::resolutionList, "800x600"));
    // The wish is now 800x600 at 60 Hz and 16 bits. All three modes of that size lie above it, so
    // the first of them is taken, and the depth changes to 32 bits along with it. 85 Hz is missing
    // from the rates because it exists only at 16 bits.
    EXPECT_TRUE(sameMode(open.settings.mode, displayMode(800, 600, 60)));
    EXPECT_EQ(selectedText(open.dialog, Dialog::bitDepthList), "32bpp");
    EXPECT_EQ(texts(open.dialog, Dialog::refreshRateList), (std::vector<std::string> { "60Hz", "75Hz" }));

    open.dialog.select(Dialog::refreshRateList, 1);
    EXPECT_TRUE(sameMode(open.settings.mode, displayMode(800, 600, 75)));

    open.dialog.select(Dialog::bitDepthList, indexOf(open.dialog, Dialog::bitDepthList, "16bpp"));
    // The rate gives way this time: 16 bits are offered only at 85 Hz, so the 75 Hz chosen before
    // cannot be kept.
    EXPECT_TRUE(sameMode(open.settings.mode, displayMode(800, 600, 85, D3DFMT_R5G6B5)));
    EXPECT_EQ(texts(open.dialog, Dialog::refreshRateList), std::vector<std::string> { "85Hz" });
}

// Snapped over all valid modes, the chosen value would be lost: 1280 x 1024 at 60 Hz
// lies above its only mode (75 Hz), so the snap went back to 1024 x 768 and the
// resolution could never be chosen; the same for a bit depth only offered faster.
TEST_F(SettingsDialogTest, ChosenValueStaysWhenItsModesAreFasterThanTheCurrentOne)
{
    struct Case {
        std::vector<D3DDISPLAYMODE> modes;
        D3DDISPLAYMODE remembered;
        Dialog::List list;
        const char* choice;
        D3DDISPLAYMODE chosen;
    };
    const Case cases[] = {
        { { displayMode(1024, 768, 60), displayMode(1280, 1024, 75) }, displayMode(1024, 768, 60),
            Dialog::resolutionList, "1280x1024", displayMode(1280, 1024, 75) },
        { { displayMode(1024, 768, 60, D3DFMT_R5G6B5), displayMode(1024, 768, 85) },
            displayMode(1024, 768, 60, D3DFMT_R5G6B5), Dialog::bitDepthList, "32bpp",
            displayMode(1024, 768, 85) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        remember(rememberedMode(
            c.remembered.Width, c.remembered.Height, c.remembered.RefreshRate, c.remembered.Format));
        OpenDialog open({ adapterWithModes("Card", c.modes) }, store());
        // The choice must start from the slower mode. If opening had already landed on the faster
        // one, the selection below would prove nothing.
        ASSERT_TRUE(sameMode(open.settings.mode, c.remembered));
        open.dialog.select(c.list, indexOf(open.dialog, c.list, c.choice));
        // The snap looks only at modes that have the chosen value. In the first case that leaves
        // 1280x1024 at 75 Hz alone, which is taken although it lies above the wished 60 Hz.
        EXPECT_TRUE(sameMode(open.settings.mode, c.chosen));
        EXPECT_EQ(selectedText(open.dialog, c.list), c.choice);
    }
}

TEST_F(SettingsDialogTest, GoRemembersTheChoicesAndHandsOverTheSoundDevice)
{
    remember("Last Adapter=1\nLast Mode=800 600 75 22\nLast Sound Device=2\n");
    OpenDialog open(
        { adapterWithModes("First card", ascendingModes()),
            adapterWithModes("Second card", { displayMode(800, 600, 60), displayMode(800, 600, 75) }) },
        store());
    EXPECT_EQ(texts(open.dialog, Dialog::soundDeviceList),
        (std::vector<std::string> { "Default", "No sound", "Speakers" }));
    EXPECT_EQ(open.dialog.selection(Dialog::soundDeviceList), 2);

    open.dialog.select(Dialog::soundDeviceList, 1);
    ASSERT_TRUE(open.dialog.go());
    // The sound device is asked of the dialog, since it is not part of the display settings that
    // hold the adapter and the mode.
    EXPECT_EQ(open.dialog.soundDevice(), 1);
    EXPECT_EQ(open.settings.adapter, 1u);
    EXPECT_TRUE(sameMode(open.settings.mode, displayMode(800, 600, 75)));
    // The whole file is compared: only the sound device changed from 2 to 1, and the adapter and
    // mode that were not touched are written again as they were.
    EXPECT_EQ(remembered(), "Last Adapter=1\nLast Mode=800 600 75 22\nLast Sound Device=1\n");
}

TEST_F(SettingsDialogTest, SoundDeviceThatIsGoneSelectsTheDefaultDevice)
{
    struct Case {
        const char* remembered;
        std::vector<std::string> devices;
        int selected;
    };
    // A remembered index counts only while the list is long enough: with three devices 2 is kept
    // and 3 becomes 0. An empty list has nothing to select, not even a default, and gives -1.
    const Case cases[] = {
        { "2", { "Default", "No sound", "Speakers" }, 2 },
        { "3", { "Default", "No sound", "Speakers" }, 0 },
        { "4294967295", { "Default", "No sound" }, 0 },
        { "0", {}, -1 },
    };
    for (const Case& c : cases) {
        remember(std::string("Last Sound Device=") + c.remembered + "\n");
        OpenDialog open({ adapterWithModes("Card", ascendingModes()) }, store(), c.devices);
        EXPECT_EQ(open.dialog.selection(Dialog::soundDeviceList), c.selected) << c.remembered;
        EXPECT_EQ(open.dialog.soundDevice(), c.selected) << c.remembered;
    }
}

TEST_F(SettingsDialogTest, UnwritableSettingsFileKeepsTheChoices)
{
    // The settings folder's place is taken by a file.
    std::filesystem::create_directories(folder);
    // A file of this name keeps a folder from being made there, so saving fails without any change
    // of permissions, which would not stop a privileged user.
    std::ofstream(folder / "Tarvelle") << "not a folder";
    OpenDialog open({ adapterWithModes("Card", ascendingModes()) }, store());
    open.dialog.select(Dialog::resolutionList, indexOf(open.dialog, Dialog::resolutionList, "800x600"));

    ::testing::internal::CaptureStderr();
    // A failed save does not hold up the program: go() still returns true and the settings keep
    // 800x600. The failure is told only on standard error, with the path of the file that could
    // not be written.
    EXPECT_TRUE(open.dialog.go());
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(path), std::string::npos) << said;
    EXPECT_TRUE(sameMode(open.settings.mode, displayMode(800, 600, 60)));
    EXPECT_FALSE(std::filesystem::exists(path));
}
