// Our FMOD module, loaded as the player loads it, driven through its manual output.
#include "AudioFixtures.h"

#include "audio/fmod/fmod.h"
#include "music/FmodCalls.h"
#include "platform/Module.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <string>

using namespace musictest;

namespace {

// The player's calls, and those only the tests make.
struct Fmod : FmodCalls {
    // Null until SetUp resolves them by name from the loaded module, which is what TearDown's null
    // checks rely on.
    FSOUND_GetError_t GetError = nullptr;
    moonquarryAudioSetManualOutput_t setManualOutput = nullptr;
    moonquarryAudioRenderManual_t renderManual = nullptr;
};

// What one sync callback was handed. The name is copied into a string, and named tells a point
// without a name from one whose name is empty.
struct SyncCall {
    FSOUND_STREAM* stream;
    std::string name;
    bool named;
    int offset;
    void* userdata;
};
// Global because the callback is a plain function that cannot see the fixture. It outlives a test,
// so a test clears it before playing.
std::vector<SyncCall> syncCalls;

// For a sync point, buffer carries the point's name or null, and length carries its position in
// frames, not a size.
signed char recordSync(FSOUND_STREAM* stream, void* buffer, int length, void* userdata)
{
    syncCalls.push_back({ stream, buffer ? static_cast<const char*>(buffer) : "", buffer != nullptr, length, userdata });
    return TRUE;
}

class FmodModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        module_ = LoadLibraryA(MOONQUARRY_BINARY_DIR "/lib/libfmod-3.75.so");
        ASSERT_NE(module_, nullptr);
        // Casts each address to the type of the field it goes into, so one lambda serves entries
        // of different signatures.
        auto resolve = [&](auto& entry, const char* name) {
            entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(GetProcAddress(module_, name));
            ASSERT_NE(entry, nullptr) << name;
        };
        const char* missing = f.resolve(module_);
        ASSERT_EQ(missing, nullptr) << missing;
        resolve(f.GetError, "FSOUND_GetError");
        resolve(f.setManualOutput, "moonquarryAudioSetManualOutput");
        resolve(f.renderManual, "moonquarryAudioRenderManual");
        // Switched on before any test calls Init, so that output comes only from render().
        f.setManualOutput(1);
    }
    // Also runs when SetUp stopped early, hence the null checks. The module is unloaded last
    // because the calls before it run code inside it.
    void TearDown() override
    {
        if (f.Close)
            f.Close();
        if (f.setManualOutput)
            f.setManualOutput(0);
        FreeLibrary(module_);
    }

    // Kept out of SetUp so that a test can first make calls on an uninitialised module. The driver
    // is chosen before Init, since SetDriver is refused afterwards.
    void init()
    {
        ASSERT_TRUE(f.SetOutput(FSOUND_OUTPUT_DSOUND));
        ASSERT_TRUE(f.SetDriver(0));
        ASSERT_TRUE(f.SetHWND(nullptr));
        ASSERT_TRUE(f.Init(44100, 32, 0));
    }

    std::vector<std::int16_t> render(int frames)
    {
        // Prefilled with 777, so samples the module leaves unwritten cannot pass for silence.
        std::vector<std::int16_t> out(2 * std::size_t(frames), 777);
        EXPECT_EQ(f.renderManual(out.data(), frames), 1);
        return out;
    }

    HMODULE module_ = nullptr;
    Fmod f {};
};

} // namespace

TEST_F(FmodModule, ExportsOnlyItsCallsAndListsTheDefaultDriverFirst)
{
    // The mixer inside stays private to the module.
    EXPECT_EQ(GetProcAddress(module_, "_ZN5audio11AudioEngine6renderEPsi"), nullptr);
    const int drivers = f.GetNumDrivers();
    ASSERT_GE(drivers, 1);
    EXPECT_STREQ(f.GetDriverName(0), "Default");
    // Valid numbers run from 0 to drivers - 1, so drivers itself is the first one out of range.
    EXPECT_EQ(f.GetDriverName(drivers), nullptr);
    EXPECT_EQ(f.GetError(), FMOD_ERR_INVALID_PARAM);
    EXPECT_FALSE(f.SetDriver(drivers));
    EXPECT_EQ(f.GetError(), FMOD_ERR_INVALID_PARAM);
    init();
    // The same call succeeded inside init(); only the initialised state makes it fail now.
    EXPECT_FALSE(f.SetDriver(0));
    EXPECT_EQ(f.GetError(), FMOD_ERR_BUSY);
    EXPECT_FALSE(f.Init(44100, 32, 0));
    EXPECT_EQ(f.GetError(), FMOD_ERR_BUSY);
}

TEST_F(FmodModule, PlaysAStreamFromMemoryWithItsSyncPoints)
{
    init();
    const int frames = 66150; // 1.5 s
    const auto signal = testSignal(frames, 2);
    const auto file = encode(signal, 2, 44100, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    // With FSOUND_LOADMEMORY the first argument points to the file's bytes instead of a name, and
    // the last gives their length.
    FSOUND_STREAM* stream = f.Stream_OpenFile(reinterpret_cast<const char*>(file.data()), FSOUND_LOADMEMORY | FSOUND_LOOP_OFF, int(file.size()));
    ASSERT_NE(stream, nullptr) << f.GetError();
    EXPECT_EQ(f.Stream_GetLengthMs(stream), 1500);

    int userValue = 0;
    ASSERT_TRUE(f.Stream_SetSynchCallback(stream, &recordSync, &userValue));
    EXPECT_EQ(f.Stream_AddSynchPoint(stream, 22050, "half"), 0);
    EXPECT_EQ(f.Stream_AddSynchPoint(stream, 44100, nullptr), 1);
    EXPECT_EQ(f.Stream_AddSynchPoint(stream, 50000, nullptr), 2);
    // A point can be deleted once. The one at 50000 must then stay silent, although playback
    // passes it.
    EXPECT_TRUE(f.Stream_DeleteSynchPoint(stream, 2));
    EXPECT_FALSE(f.Stream_DeleteSynchPoint(stream, 2));
    syncCalls.clear();

    EXPECT_EQ(f.Stream_Play(0, stream), 0);
    std::vector<std::int16_t> played;
    // Stops after 67 blocks: 66000 frames are too few for 66150, so 67000 are rendered and the
    // last 850 lie past the end of the music.
    while (played.size() < 2u * frames) {
        const auto out = render(1000);
        played.insert(played.end(), out.begin(), out.end());
    }
    EXPECT_TRUE(std::equal(signal.begin(), signal.end(), played.begin()));
    // The time stays at the stream's length, though the frames rendered amount to about 1519 ms.
    EXPECT_EQ(f.Stream_GetTime(stream), 1500);

    ASSERT_EQ(syncCalls.size(), 2u);
    EXPECT_EQ(syncCalls[0].stream, stream);
    EXPECT_EQ(syncCalls[0].name, "half");
    EXPECT_EQ(syncCalls[0].offset, 22050);
    EXPECT_EQ(syncCalls[0].userdata, &userValue);
    EXPECT_FALSE(syncCalls[1].named);
    EXPECT_EQ(syncCalls[1].offset, 44100);

    EXPECT_TRUE(f.Stream_Stop(stream));
    EXPECT_EQ(f.Stream_GetTime(stream), 0);
    EXPECT_TRUE(f.Stream_Close(stream));
    // A stopped stream reads 0 as well, so only the error code shows that this one is closed.
    EXPECT_EQ(f.Stream_GetTime(stream), 0);
    EXPECT_EQ(f.GetError(), FMOD_ERR_INVALID_PARAM);
}

TEST_F(FmodModule, APausedChannelStandsStillAndSetTimeMovesIt)
{
    init();
    const auto signal = testSignal(44100, 2);
    const auto file = encode(signal, 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    FSOUND_STREAM* stream = f.Stream_OpenFile(reinterpret_cast<const char*>(file.data()), FSOUND_LOADMEMORY | FSOUND_LOOP_OFF, int(file.size()));
    ASSERT_NE(stream, nullptr);
    // FSOUND_FREE leaves the choice of channel to the module, so the test keeps the returned
    // number for SetPaused.
    const int channel = f.Stream_Play(FSOUND_FREE, stream);
    ASSERT_GE(channel, 0);
    render(4410);
    EXPECT_EQ(f.Stream_GetTime(stream), 100);
    ASSERT_TRUE(f.SetPaused(channel, TRUE));
    EXPECT_EQ(render(100), std::vector<std::int16_t>(200, 0));
    EXPECT_EQ(f.Stream_GetTime(stream), 100);
    ASSERT_TRUE(f.SetPaused(channel, FALSE));
    ASSERT_TRUE(f.Stream_SetTime(stream, 500));
    EXPECT_EQ(f.Stream_GetTime(stream), 500);
    const auto out = render(10);
    // 500 ms at 44100 Hz is frame 22050, and each frame holds two samples.
    EXPECT_TRUE(std::equal(out.begin(), out.end(), signal.begin() + 2 * 22050));
    EXPECT_FALSE(f.SetPaused(channel + 1, TRUE));
    EXPECT_EQ(f.GetError(), FMOD_ERR_INVALID_PARAM);
}

TEST_F(FmodModule, FailuresSetTheirErrorCodes)
{
    // A valid file, so the first refusal can only come from the missing Init.
    const auto file = encode(testSignal(441, 2), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(f.Stream_OpenFile(reinterpret_cast<const char*>(file.data()), FSOUND_LOADMEMORY, int(file.size())), nullptr);
    EXPECT_EQ(f.GetError(), FMOD_ERR_UNINITIALIZED);
    init();
    const char text[] = "not music";
    EXPECT_EQ(f.Stream_OpenFile(text, FSOUND_LOADMEMORY, int(sizeof text)), nullptr);
    EXPECT_EQ(f.GetError(), FMOD_ERR_FILE_FORMAT);
    EXPECT_EQ(f.Stream_OpenFile(text, FSOUND_LOADMEMORY, 0), nullptr);
    EXPECT_EQ(f.GetError(), FMOD_ERR_FILE_FORMAT);
    EXPECT_EQ(f.Stream_OpenFile("no such file.ogg", FSOUND_LOOP_OFF, 0), nullptr);
    EXPECT_EQ(f.GetError(), FMOD_ERR_FILE_NOTFOUND);
    // The address of a live object that is no stream: it must be refused, not played.
    EXPECT_EQ(f.Stream_Play(0, reinterpret_cast<FSOUND_STREAM*>(&f)), -1);
    EXPECT_EQ(f.GetError(), FMOD_ERR_INVALID_PARAM);
    // Failure is -1 because 0 is the index of a stream's first point.
    EXPECT_EQ(f.Stream_AddSynchPoint(nullptr, 0, nullptr), -1);
}
