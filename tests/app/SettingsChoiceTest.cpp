// Choosing the settings without the dialog's window: a window module that is missing
// or not one falls back to the remembered settings with one line saying why; the
// remembered settings are snapped, handed over and left as they were.
#include "app/SettingsChoice.h"

#include "app/SettingsDialog.h"
#include "audio/AudioOutput.h"
#include "music/MusicPlayer.h"
#include "platform/EmbeddedModule.h"

#include "SettingsFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Runs chooseSettings over recording adapters and a settings file written by the test, and checks
// the mode, adapter and sound device that come out. The call has two steps: chooseSettings takes
// the music player and the source of the settings, and the function it returns is called with the
// Direct3D object and the settings to fill. The mode and adapter arrive in those settings, the
// sound device in the music player. Standard error is captured around the call, since the fallback
// is told there.
class SettingsChoiceTest : public WithSettingsFile {
protected:
    void SetUp() override
    {
        // This override replaces the base class's SetUp, so the base must be called by hand.
        WithSettingsFile::SetUp();
        audio::useSilentAudioDriver();
    }
};

TEST_F(SettingsChoiceTest, WindowModuleThatCannotShowTheDialogFallsBackToTheRememberedSettings)
{
    const std::vector<unsigned char> noModule(200, 'x');
    // A module that loads but has no window.
    const std::vector<unsigned char> foreign = fileBytes(builtModules / "libmoonquarry-embedded-fixture.so");
    // Empty bytes would turn the third case into the first, "not built in", so a fixture library
    // that could not be read stops the test here.
    ASSERT_FALSE(foreign.empty());
    const struct {
        const char* what;
        std::vector<unsigned char> bytes;
        std::string reason;
    } cases[] = {
        { "not built in", {}, "libdialog.so is not built into this program" },
        { "not a module", noModule, "libdialog.so, carried in the program: invalid ELF header" },
        { "no window in it", foreign, "libdialog.so lacks moonquarrySettingsWindow" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The adapter below has no 1600x1200. 1920x1200 lies above it, so the choice falls to
        // 1280x1024, the largest mode below.
        const std::string text = "Last Adapter=0\nLast Mode=1600 1200 85 22\nLast Sound Device=1\n";
        remember(text);
        auto direct3d = recordingAdapters({ adapterWithModes("Card",
            { displayMode(800, 600, 60), displayMode(1280, 1024, 60), displayMode(1920, 1200, 60) }) });
        MusicPlayer music(folder.string());
        DisplaySettings settings;
        EmbeddedModule module("libdialog.so", c.bytes);

        ::testing::internal::CaptureStderr();
        const bool chosen = chooseSettings(music, SettingsSource { store(), &module })(*direct3d, settings);
        const std::string said = ::testing::internal::GetCapturedStderr();

        EXPECT_TRUE(chosen);
        EXPECT_EQ(
            said, "Moonquarry: No settings dialog (" + c.reason + "); using the remembered settings\r\n");
        EXPECT_EQ(settings.mode.Width, 1280u);
        EXPECT_EQ(settings.mode.Height, 1024u);
        EXPECT_EQ(music.soundDevice(), 1);
        // The file still holds 1600x1200 although 1280x1024 was used: falling back does not write
        // the snapped mode.
        EXPECT_EQ(remembered(), text);
    }
}

TEST_F(SettingsChoiceTest, NoDialogWantedTakesTheRememberedSettingsQuietly)
{
    remember("Last Adapter=1\nLast Mode=800 600 75 22\n");
    auto direct3d = recordingAdapters({ adapterWithModes("First", { displayMode(640, 480, 60) }),
        adapterWithModes("Second", { displayMode(800, 600, 60), displayMode(800, 600, 75) }) });
    MusicPlayer music(folder.string());
    DisplaySettings settings;

    ::testing::internal::CaptureStderr();
    // A null module means that no dialog is wanted, unlike a module with empty bytes, which is
    // reported as missing.
    EXPECT_TRUE(chooseSettings(music, SettingsSource { store(), nullptr })(*direct3d, settings));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(settings.adapter, 1u);
    EXPECT_EQ(settings.mode.RefreshRate, 75u);
    // The file has no sound device line, so device 0 is taken.
    EXPECT_EQ(music.soundDevice(), 0);
}

TEST_F(SettingsChoiceTest, RememberedAdapterWithoutValidModesEndsTheProgram)
{
    auto direct3d = recordingAdapters({ adapterWithModes("Card", { displayMode(320, 240, 60) }) });
    MusicPlayer music(folder.string());
    DisplaySettings settings;
    try {
        chooseSettings(music, SettingsSource { store(), nullptr })(*direct3d, settings);
        // Without this line a call that returned normally would pass the test. The error is thrown
        // as a plain C string, hence the catch by const char* and the comparison of the text.
        ADD_FAILURE() << "no error";
    } catch (const char* text) {
        EXPECT_STREQ(text, SettingsDialog::noValidModesText);
    }
}
