// The music player: back-end choice, loading, play, pause and resume, and the syncs
// that keep the demo clock with the music, on outputs the tests drive frame by frame.
#include "AudioFixtures.h"

#include "app/DemoClock.h"
#include "archive/FileTable.h"
#include "audio/AudioOutput.h"
#include "diag/ErrorLog.h"
#include "music/MusicPlayer.h"
#include "platform/Clock.h"
#include "platform/DebugOutput.h"
#include "platform/Module.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace musictest;

namespace {

std::atomic<std::int64_t> counterMs { 0 };

// Each test runs in a folder of its own (the music file and error_log.txt live in the
// current folder), with a demo clock on a counter the test moves.
class MusicPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousDir_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
        ErrorLog::resetForTests();
        audio::setManualOutput(true);
        counterMs = 1000000;
        theDemoClock().setCounter({ [] { return counterMs.load(); }, [] { return std::int64_t(1000); } });
        theDemoClock().start();
    }
    void TearDown() override
    {
        ErrorLog::resetForTests();
        audio::setManualOutput(false);
        theDemoClock().setCounter(
            { [] { return QueryPerformanceCounter(); }, [] { return QueryPerformanceFrequency(); } });
        std::filesystem::current_path(previousDir_);
    }

    static void writeMusic(
        const std::string& name, int milliseconds, int format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16)
    {
        writeFile(name, encode(testSignal(milliseconds * 441 / 10, 2), 2, 44100, format));
    }

    // A player of the wanted back end, its output driven by the test.
    std::unique_ptr<MusicPlayer> makePlayer(bool fmod)
    {
        std::unique_ptr<MusicPlayer> player;
        if (fmod) {
            std::filesystem::copy_file(MOONQUARRY_BINARY_DIR "/lib/libfmod-3.75.so",
                fmodDir_.file("libfmod-3.75.so"), std::filesystem::copy_options::skip_existing);
            player = std::make_unique<MusicPlayer>(fmodDir_.path());
            EXPECT_TRUE(player->usingFmod());
            reinterpret_cast<moonquarryAudioSetManualOutput_t>(
                GetProcAddress(player->fmodModule(), "moonquarryAudioSetManualOutput"))(1);
            renderFmod_ = reinterpret_cast<moonquarryAudioRenderManual_t>(
                GetProcAddress(player->fmodModule(), "moonquarryAudioRenderManual"));
        } else {
            player = std::make_unique<MusicPlayer>(dir_.path());
            EXPECT_FALSE(player->usingFmod());
            renderFmod_ = nullptr;
        }
        player->setSoundDevice(0);
        player->setClockSync([](std::int32_t expected) { theDemoClock().resync(expected); });
        return player;
    }

    // Plays `ms` more milliseconds: each 10 ms block of music is handed to the output
    // when the clock shows the block's start, then the clock moves on by 10 ms.
    void advance(int ms)
    {
        std::int16_t block[2 * 441];
        for (int t = 0; t < ms; t += 10) {
            if (renderFmod_)
                renderFmod_(block, 441);
            else
                audio::renderManualOutput(block, 441);
            counterMs += 10;
        }
    }

    TempDir dir_;
    TempDir fmodDir_;
    std::filesystem::path previousDir_;
    moonquarryAudioRenderManual_t renderFmod_ = nullptr;
};

class BothBackEnds : public MusicPlayerTest, public ::testing::WithParamInterface<bool> { };

std::string backEndName(const ::testing::TestParamInfo<bool>& info)
{
    return info.param ? "Fmod" : "Bass";
}

} // namespace

TEST_P(BothBackEnds, SyncsComeEveryFiveSecondsOfMusicUntilItEnds)
{
    writeMusic("music.flac", 23000);
    auto player = makePlayer(GetParam());
    testing::internal::CaptureStderr();
    player->load(std::string("music.flac"));
    const std::string debug = testing::internal::GetCapturedStderr();
    EXPECT_EQ(debug,
        std::string("Moonquarry: Using ") + (GetParam() ? "FMOD" : "BASS")
            + " for playback\r\nMoonquarry: Music loaded successfully\r\n");
    ASSERT_TRUE(player->hasStream());
    player->play();
    EXPECT_EQ(player->nextSync(), 5000);
    const std::pair<int, int> expected[] = { { 4990, 5000 }, { 5000, 10000 }, { 9990, 10000 },
        { 10000, 15000 }, { 20000, 25000 }, { 23000, 25000 }, { 30000, 25000 } };
    int played = 0;
    for (const auto& [at, next] : expected) {
        // Played up to `at` ms, and one more block: the sync at `at` fires in it.
        advance(at - played + 10);
        played = at + 10;
        EXPECT_EQ(player->nextSync(), next) << "after " << played << " ms";
    }
    EXPECT_EQ(player->position(), 23000);
    // Clock and music went in step: the clock was never moved.
    EXPECT_EQ(theDemoClock().now(), played);
    EXPECT_FALSE(std::filesystem::exists("error_log.txt"));
}

TEST_P(BothBackEnds, AClockMoreThan100MsOffIsSetToTheMusicAtTheNextSync)
{
    writeMusic("music.flac", 6000);
    for (const int offset : { 150, -150, 80, -80, 100 }) {
        SCOPED_TRACE(offset);
        auto player = makePlayer(GetParam());
        player->load(std::string("music.flac"));
        theDemoClock().start();
        player->play();
        advance(4000);
        counterMs += offset;
        advance(1000); // blocks up to 4990 ms; the sync at 5000 fires in the next block
        EXPECT_EQ(theDemoClock().now(), 5000 + offset);
        advance(10);
        const int expected = std::abs(offset) > 100 ? 5010 : 5010 + offset;
        EXPECT_EQ(theDemoClock().now(), expected);
        EXPECT_EQ(player->nextSync(), 10000);
    }
}

TEST_P(BothBackEnds, MusicShorterThanFiveSecondsLeavesTheClockFree)
{
    writeMusic("music.flac", 4000);
    auto player = makePlayer(GetParam());
    player->load(std::string("music.flac"));
    player->play();
    advance(3000);
    counterMs += 400;
    advance(3000);
    EXPECT_EQ(player->nextSync(), 5000);
    EXPECT_EQ(theDemoClock().now(), 6400);
    EXPECT_EQ(player->position(), 4000);
}

TEST_P(BothBackEnds, PauseAndResumeContinueAtThePausedPosition)
{
    writeMusic("music.flac", 20000);
    auto player = makePlayer(GetParam());
    player->load(std::string("music.flac"));
    player->play();
    advance(7300);
    player->setPaused(true);
    EXPECT_TRUE(player->paused());
    EXPECT_EQ(player->position(), 7300);
    advance(2000);
    EXPECT_EQ(player->position(), 7300);
    player->setPaused(false);
    EXPECT_FALSE(player->paused());
    EXPECT_EQ(player->position(), 7300);
    // BASS expects the next sync 5 s after the resumed position; FMOD's sync points stay
    // at multiples of 5 s, so it expects the next of those.
    const int next = GetParam() ? 10000 : 12300;
    EXPECT_EQ(player->nextSync(), next);
    // Played up to the sync position: it fires with the block that starts there.
    advance(next - 7300);
    EXPECT_EQ(player->position(), next);
    EXPECT_EQ(player->nextSync(), next);
    advance(10);
    EXPECT_EQ(player->nextSync(), next + 5000);
}

TEST_P(BothBackEnds, StartAndSeeksPutTheMusicWhereAsked)
{
    writeMusic("music.flac", 20000);
    auto player = makePlayer(GetParam());
    player->load(std::string("music.flac"));
    // BASS expects the next sync 5 s on; FMOD's sync points stay at multiples of 5 s.
    auto nextAfter = [&](int ms) { return GetParam() ? std::max(5000, (ms + 4999) / 5000 * 5000) : ms + 5000; };

    player->seek(4000); // not started yet: nothing moves
    player->play(12000);
    EXPECT_EQ(player->position(), 12000);
    EXPECT_EQ(player->nextSync(), nextAfter(12000));
    advance(500);
    EXPECT_EQ(player->position(), 12500);

    const struct {
        int seekTo;
        int after; // position after one more block of 10 ms
    } seeks[] = { { 3000, 3010 }, { 15000, 15010 }, { 25000, 20000 }, { 1000, 1010 } };
    for (const auto& s : seeks) {
        SCOPED_TRACE(s.seekTo);
        player->seek(s.seekTo);
        EXPECT_EQ(player->nextSync(), nextAfter(std::min(s.seekTo, 20000)));
        advance(10);
        EXPECT_EQ(player->position(), s.after);
    }

    // Paused, a seek waits for the music to resume, then it plays on from there.
    player->setPaused(true);
    player->seek(9000);
    player->setPaused(false);
    EXPECT_EQ(player->position(), 9000);
    advance(20);
    EXPECT_EQ(player->position(), 9020);
    EXPECT_EQ(player->nextSync(), nextAfter(9000));
}

INSTANTIATE_TEST_SUITE_P(MusicPlayer, BothBackEnds, ::testing::Values(false, true), backEndName);

TEST_F(MusicPlayerTest, WithoutAReadableMusicFileTheDemoIsSilentAndAMissingOneIsNamed)
{
    writeMusic("music.flac", 1000);
    writeFile("empty.ogg", {});
    // The player's folder is the current one here: it is looked in once.
    const std::string here = std::filesystem::current_path().string();
    auto notFound = [&](const std::string& quoted) {
        return "Moonquarry: Music file " + quoted + " not found in " + here + "; playing without music\r\n";
    };
    const struct {
        std::optional<std::string> musicTxt;
        std::string said;
    } cases[] = {
        { std::nullopt, "" }, // no music.txt
        { std::string("music.flac\n"), notFound("\"music.flac\\n\"") }, // the line break is part of the name
        { std::string("music.flac\r\n"), notFound("\"music.flac\\r\\n\"") },
        { std::string("missing.ogg"), notFound("\"missing.ogg\"") },
        { std::string("/nonexistent/missing.ogg"),
            "Moonquarry: Music file \"/nonexistent/missing.ogg\" not found; playing without music\r\n" },
        { std::string(""), "" },
        { std::string("music.flac\0.txt", 15), "" }, // the name must not be cut at the NUL
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.musicTxt ? *c.musicTxt : "(none)");
        auto player = makePlayer(false);
        testing::internal::CaptureStderr();
        player->load(c.musicTxt);
        player->play();
        player->setPaused(true);
        player->setPaused(false);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
        EXPECT_FALSE(player->hasStream());
        EXPECT_EQ(player->position(), -1);
    }
    EXPECT_FALSE(std::filesystem::exists("error_log.txt"));
}

TEST_F(MusicPlayerTest, TheMusicIsLookedForBesideTheProgramAfterTheCurrentFolder)
{
    // A demo started from another folder (or from a file manager) finds the music that
    // lies beside it; one in the current folder comes first.
    TempDir program;
    writeMusic(program.file("beside.flac"), 3000);
    writeMusic(program.file("both.flac"), 3000);
    writeMusic("both.flac", 1000);
    const struct {
        const char* name;
        int lengthMs;
    } found[] = { { "beside.flac", 3000 }, { "both.flac", 1000 } };
    for (const auto& f : found) {
        SCOPED_TRACE(f.name);
        MusicPlayer player(program.path());
        player.setSoundDevice(0);
        testing::internal::CaptureStderr();
        player.load(std::string(f.name));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Moonquarry: Using BASS for playback\r\nMoonquarry: Music loaded successfully\r\n");
        ASSERT_TRUE(player.hasStream());
        EXPECT_NEAR(player.lengthMs(), f.lengthMs, 1);
    }

    // Neither folder has it: one line names the file and both folders, also while
    // debug lines are not shown.
    setDebugOutputShown(false);
    MusicPlayer player(program.path());
    player.setSoundDevice(0);
    testing::internal::CaptureStderr();
    player.load(std::string("gone.ogg"));
    const std::string said = testing::internal::GetCapturedStderr();
    setDebugOutputShown(true);
    EXPECT_EQ(said,
        "Moonquarry: Music file \"gone.ogg\" not found in " + std::filesystem::current_path().string()
            + " or " + program.path() + "; playing without music\r\n");
    EXPECT_FALSE(player.hasStream());
}

TEST_F(MusicPlayerTest, WhatIsNoRegularFileIsRefusedByNameWithoutWaitingForIt)
{
    // A FIFO opened for reading waits for a writer: start-up must not.
    ASSERT_EQ(mkfifo("pipe.ogg", 0600), 0);
    std::filesystem::create_directory("folder.ogg");
    for (const std::string name : { "pipe.ogg", "folder.ogg", "/dev/zero" }) {
        SCOPED_TRACE(name);
        auto player = makePlayer(false);
        testing::internal::CaptureStderr();
        auto loading = std::async(std::launch::async, [&] { player->load(name); });
        if (loading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Let the blocked open go on (a writer appears and leaves at once), then fail.
            const int writer = ::open(name.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
            loading.wait();
            testing::internal::GetCapturedStderr();
            FAIL() << "loading the music waited for " << name;
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Moonquarry: Music file \"" + name + "\" is not a regular file; playing without music\r\n");
        EXPECT_FALSE(player->hasStream());
    }
    EXPECT_FALSE(std::filesystem::exists("error_log.txt"));
}

TEST_F(MusicPlayerTest, AnEmptyMusicFileIsLoggedAndTheDemoIsSilent)
{
    writeFile("empty.ogg", {});
    std::vector<int> progress;
    auto player = makePlayer(false);
    testing::internal::CaptureStderr();
    player->load(std::string("empty.ogg"), [&](int percent) { progress.push_back(percent); });
    player->play();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "Moonquarry: Using BASS for playback\r\nBASS_StreamCreateFile failed with error 41\r\n");
    EXPECT_TRUE(progress.empty());
    EXPECT_FALSE(player->hasStream());
}

TEST_F(MusicPlayerTest, LoadingReportsProgressPerMebibyte)
{
    // 2.5 MiB of WAV: chunks end at 40 %, 80 % and 100 %.
    const int frames = (2621440 - 44) / 4;
    writeFile("music.wav", encode(testSignal(frames, 2), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_EQ(std::filesystem::file_size("music.wav"), 2621440u);
    std::vector<int> progress;
    auto player = makePlayer(false);
    player->load(std::string("music.wav"), [&](int percent) { progress.push_back(percent); });
    EXPECT_EQ(progress, (std::vector<int> { 40, 80, 100 }));
    EXPECT_TRUE(player->hasStream());
}

TEST_F(MusicPlayerTest, TheMusicFileIsNamedByMusicTxtInTheFileTable)
{
    writeMusic("song.flac", 1000);
    FileTable::Entries entries;
    entries.emplace("music.txt", FileData(std::string_view("song.flac")));
    FileTable table(std::move(entries));
    auto player = makePlayer(false);
    player->load(table);
    EXPECT_TRUE(player->hasStream());
    const auto song = readFile("song.flac");
    EXPECT_TRUE(
        std::equal(song.begin(), song.end(), player->musicBytes().begin(), player->musicBytes().end()));
    // Taken out of the table: a second player finds no name.
    auto second = makePlayer(false);
    player.reset();
    second->load(table);
    EXPECT_FALSE(second->hasStream());
}

TEST_F(MusicPlayerTest, PositionsPastTwentyMinutesSurvivePauseAndResume)
{
    // 25 minutes of 8 kHz mono: small on disk, played at 44.1 kHz.
    std::vector<std::int16_t> quiet(std::size_t(8000) * 60 * 25, 1);
    writeFile("long.flac", encode(quiet, 1, 8000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    auto player = makePlayer(false);
    player->load(std::string("long.flac"));
    player->play();
    const int twentyTwoMinutes = 22 * 60000;
    ASSERT_TRUE(BASS_ChannelSetPosition(player->bassStream(), musicMsToBytes(twentyTwoMinutes)));
    advance(10);
    player->setPaused(true);
    EXPECT_EQ(player->position(), twentyTwoMinutes + 10);
    player->setPaused(false);
    EXPECT_EQ(player->position(), twentyTwoMinutes + 10);
    EXPECT_EQ(player->nextSync(), twentyTwoMinutes + 5010);
    advance(5000);
    EXPECT_EQ(player->nextSync(), twentyTwoMinutes + 5010);
    // The sync fires at its place in the music and sets the clock (far behind) to it.
    advance(10);
    EXPECT_EQ(player->nextSync(), twentyTwoMinutes + 10010);
    EXPECT_EQ(theDemoClock().now(), twentyTwoMinutes + 5020);
}

TEST_F(MusicPlayerTest, AudioReportsWithoutAnErrorCodeWriteOnlyTheSystemReport)
{
    auto player = makePlayer(false);
    player->setSoundDevice(1);
    ASSERT_NE(BASS_GetDeviceDescription(0), nullptr); // a call that succeeds: the code reads 0
    ErrorLog::instance().reportBassError("BASS_Start");
    // Without the FMOD module there is no FMOD error code to read.
    ErrorLog::instance().reportFmodError("FSOUND_Init");
    const auto bytes = readFile("error_log.txt");
    const std::string log(bytes.begin(), bytes.end());
    EXPECT_EQ(log.rfind("BASS version                 2.0\r\nSelected sound device        No "
                        "sound\r\n\r\nD3DADAPTER_IDENTIFIER8\r\n",
                  0),
        0u)
        << log;
    EXPECT_EQ(log.find("failed"), std::string::npos);
    EXPECT_EQ(log.substr(log.size() - 4), "\r\n\r\n");
}

TEST(MusicBytes, ConvertInSixtyFourBits)
{
    EXPECT_EQ(musicMsToBytes(5000), 882000u);
    EXPECT_EQ(musicMsToBytes(25 * 60000), 264600000u);
    EXPECT_EQ(musicBytesToMs(264600000u), 25 * 60000);
    EXPECT_EQ(musicMsToBytes(22 * 60000), 232848000u);
}

namespace {

// Runs a copy of this test program as the player probe (PlayerProbe.cpp) in `folder`,
// with the given audio driver; returns what it printed and its debug output.
std::string runProbe(const std::string& program, const std::string& folder, const std::string& driver)
{
    const std::string command = "cd '" + folder
        + "' && MOONQUARRY_MUSIC_PROBE=music.flac SDL_AUDIODRIVER=" + driver + " '" + program + "' 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

std::string fileText(const std::string& path)
{
    const auto bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

class BesideTheProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directory(withModule_.file("bin"));
        std::filesystem::create_directory(withoutModule_.file("bin"));
        const std::string self = std::filesystem::read_symlink("/proc/self/exe");
        std::filesystem::copy_file(self, withModule_.file("bin/music_tests"));
        std::filesystem::copy_file(
            MOONQUARRY_BINARY_DIR "/lib/libfmod-3.75.so", withModule_.file("bin/libfmod-3.75.so"));
        std::filesystem::copy_file(self, withoutModule_.file("bin/music_tests"));
        const auto music = encode(testSignal(4410, 2), 2, 44100, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
        writeFile(withModule_.file("music.flac"), music);
        writeFile(withoutModule_.file("music.flac"), music);
    }

    TempDir withModule_;
    TempDir withoutModule_;
};

} // namespace

TEST_F(BesideTheProgram, TheModuleBesideTheProgramMakesItPlayThroughFmod)
{
    const std::string output = runProbe(withModule_.file("bin/music_tests"), withModule_.path(), "dummy");
    EXPECT_EQ(output.rfind("back end FMOD\ndevice Default\n", 0), 0u) << output;
    EXPECT_EQ(output.find("device No sound"), std::string::npos) << output;
    EXPECT_NE(
        output.find(
            "Moonquarry: Using FMOD for playback\r\nMoonquarry: Music loaded successfully\r\nstream yes\n"),
        std::string::npos)
        << output;
    EXPECT_FALSE(std::filesystem::exists(withModule_.file("error_log.txt")));
}

TEST_F(BesideTheProgram, WithoutTheModuleItPlaysThroughBass)
{
    const std::string output
        = runProbe(withoutModule_.file("bin/music_tests"), withoutModule_.path(), "dummy");
    EXPECT_EQ(output.rfind("back end BASS\ndevice Default\ndevice No sound\n", 0), 0u) << output;
    EXPECT_NE(
        output.find(
            "Moonquarry: Using BASS for playback\r\nMoonquarry: Music loaded successfully\r\nstream yes\n"),
        std::string::npos)
        << output;
    EXPECT_FALSE(std::filesystem::exists(withoutModule_.file("error_log.txt")));
}

TEST_F(BesideTheProgram, WithoutAnyAudioOutputTheFailuresAreLoggedAndTheDemoIsSilent)
{
    // An audio driver that does not exist: SDL's audio cannot start at all.
    std::string output = runProbe(withoutModule_.file("bin/music_tests"), withoutModule_.path(), "none-such");
    const std::string bassLines = "BASS_Init failed with error 3\r\nBASS_Start failed with error 8\r\n"
                                  "BASS_StreamCreateFile failed with error 8\r\n";
    EXPECT_NE(
        output.find("Moonquarry: Using BASS for playback\r\n" + bassLines + "stream no\n"), std::string::npos)
        << output;
    std::string log = fileText(withoutModule_.file("error_log.txt"));
    EXPECT_EQ(log.rfind("BASS version                 2.0\r\nSelected sound device        Default\r\n\r\n"
                        "D3DADAPTER_IDENTIFIER8\r\n",
                  0),
        0u)
        << log;
    ASSERT_GE(log.size(), bassLines.size());
    EXPECT_EQ(log.substr(log.size() - bassLines.size()), bassLines);

    output = runProbe(withModule_.file("bin/music_tests"), withModule_.path(), "none-such");
    const std::string fmodLines
        = "FSOUND_Init failed with error 3\r\nFSOUND_Stream_OpenFile failed with error 2\r\n";
    EXPECT_NE(
        output.find("Moonquarry: Using FMOD for playback\r\n" + fmodLines + "stream no\n"), std::string::npos)
        << output;
    log = fileText(withModule_.file("error_log.txt"));
    EXPECT_EQ(log.rfind("D3DADAPTER_IDENTIFIER8\r\n", 0), 0u) << log;
    ASSERT_GE(log.size(), fmodLines.size());
    EXPECT_EQ(log.substr(log.size() - fmodLines.size()), fmodLines);
}

// The FMOD module runs as whoever plays the demo: it is loaded only when no other user
// can have put it there or changed it (the file and its folder belong to the user or
// root and no one else may write them); otherwise BASS plays, and one line says why.
TEST(MusicPlayerModule, AModuleOthersCouldHaveChangedIsRefusedWithOneLine)
{
    const struct {
        const char* name;
        std::function<void(const std::string& folder, const std::string& module)> spoil;
        std::string line; // the reason given; empty: the module is loaded
        bool byRoot = false; // giving a file away takes root
    } cases[] = {
        { "the user's own", [](const std::string&, const std::string&) {}, "" },
        { "a module the group may write",
            [](const std::string&, const std::string& m) { chmod(m.c_str(), 0775); },
            "it may be written by other users (mode 0775)" },
        { "a folder anyone may write",
            [](const std::string& f, const std::string&) { chmod(f.c_str(), 01777); },
            "its folder may be written by other users (mode 1777)" },
        { "another user's module",
            [](const std::string&, const std::string& m) { ASSERT_EQ(chown(m.c_str(), 4242, 4242), 0); },
            "it belongs to another user (4242)", true },
        { "another user's folder",
            [](const std::string& f, const std::string&) { ASSERT_EQ(chown(f.c_str(), 4242, 4242), 0); },
            "its folder belongs to another user (4242)", true },
        { "not a file",
            [](const std::string&, const std::string& m) {
                std::filesystem::remove(m);
                std::filesystem::create_directory(m);
            },
            "it is not a regular file" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.byRoot && geteuid() != 0)
            continue;
        TempDir dir;
        const std::string module = dir.file(MusicPlayer::fmodModuleName);
        std::filesystem::copy_file(MOONQUARRY_BINARY_DIR "/lib/libfmod-3.75.so", module);
        chmod(module.c_str(), 0755);
        chmod(dir.path().c_str(), 0755);
        c.spoil(dir.path(), module);
        ::testing::internal::CaptureStderr();
        bool fmod = false;
        {
            MusicPlayer player(dir.path());
            fmod = player.usingFmod();
        }
        const std::string output = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(fmod, c.line.empty());
        if (c.line.empty())
            EXPECT_EQ(output, "");
        else
            EXPECT_EQ(output, "Moonquarry: Not loading " + module + ": " + c.line + "; using BASS\r\n");
        chmod(dir.path().c_str(), 0700);
    }
}

// A run whose music is not heard looks for no module at all.
TEST(MusicPlayerModule, AnEmptyFolderNameLooksForNoModule)
{
    ::testing::internal::CaptureStderr();
    MusicPlayer player { std::string() };
    EXPECT_FALSE(player.usingFmod());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}
