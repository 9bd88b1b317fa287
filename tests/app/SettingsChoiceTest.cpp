// Choosing the settings without the dialog's window: a window module that is missing
// or not one falls back to the remembered settings with one line saying why; the
// remembered settings are snapped, handed over and left as they were.
#include "app/SettingsChoice.h"

#include "app/SettingsDialog.h"
#include "audio/AudioOutput.h"
#include "music/MusicPlayer.h"

#include "SettingsFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

class SettingsChoiceTest : public WithSettingsFile {
protected:
    void SetUp() override
    {
        WithSettingsFile::SetUp();
        audio::useSilentAudioDriver();
    }
};

TEST_F(SettingsChoiceTest, WindowModuleThatCannotShowTheDialogFallsBackToTheRememberedSettings)
{
    const std::string missing = (folder / "libmissing-dialog.so").string();
    // A library that loads but is no window module.
    const std::string foreign = "libm.so.6";
    for (const std::string& module : { missing, foreign }) {
        SCOPED_TRACE(module);
        const std::string text = "Last Adapter=0\nLast Mode=1600 1200 85 22\nLast Sound Device=1\n";
        remember(text);
        auto direct3d = recordingAdapters({ adapterWithModes("Card",
            { displayMode(800, 600, 60), displayMode(1280, 1024, 60), displayMode(1920, 1200, 60) }) });
        MusicPlayer music(folder.string());
        DisplaySettings settings;

        ::testing::internal::CaptureStderr();
        const bool chosen = chooseSettings(music, SettingsSource { store(), module })(*direct3d, settings);
        const std::string said = ::testing::internal::GetCapturedStderr();

        EXPECT_TRUE(chosen);
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find("No settings dialog ("), std::string::npos) << said;
        EXPECT_NE(said.find(module), std::string::npos) << said;
        EXPECT_NE(said.find("using the remembered settings"), std::string::npos) << said;
        EXPECT_EQ(settings.mode.Width, 1280u);
        EXPECT_EQ(settings.mode.Height, 1024u);
        EXPECT_EQ(music.soundDevice(), 1);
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
    EXPECT_TRUE(chooseSettings(music, SettingsSource { store(), "" })(*direct3d, settings));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(settings.adapter, 1u);
    EXPECT_EQ(settings.mode.RefreshRate, 75u);
    EXPECT_EQ(music.soundDevice(), 0);
}

TEST_F(SettingsChoiceTest, RememberedAdapterWithoutValidModesEndsTheProgram)
{
    auto direct3d = recordingAdapters({ adapterWithModes("Card", { displayMode(320, 240, 60) }) });
    MusicPlayer music(folder.string());
    DisplaySettings settings;
    try {
        chooseSettings(music, SettingsSource { store(), "" })(*direct3d, settings);
        ADD_FAILURE() << "no error";
    } catch (const char* text) {
        EXPECT_STREQ(text, SettingsDialog::noValidModesText);
    }
}
