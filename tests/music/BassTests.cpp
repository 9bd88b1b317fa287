// The BASS calls on the mixer, driven through a manual output so that every frame
// handed to the "sound card" is known.
#include "AudioFixtures.h"

#include "audio/AudioOutput.h"
#include "audio/bass.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <thread>

using namespace musictest;

namespace {

// Opens and starts device 0 with the manual output on, so playback advances only when a test calls
// render(). TearDown frees the device before it switches the manual output off, so later tests see
// the normal setting.
class BassCalls : public ::testing::Test {
protected:
    void SetUp() override
    {
        audio::setManualOutput(true);
        ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr));
        ASSERT_TRUE(BASS_Start());
    }
    void TearDown() override
    {
        BASS_Free();
        audio::setManualOutput(false);
    }

    // TRUE means that the data comes from memory. Callers keep the file's vector in a local
    // variable for as long as they use the stream.
    HSTREAM streamOf(const std::vector<unsigned char>& file)
    {
        const HSTREAM stream = BASS_StreamCreateFile(TRUE, file.data(), 0, file.size(), 0);
        EXPECT_NE(stream, 0u) << BASS_ErrorGetCode();
        return stream;
    }

    // The buffer starts as 12345, not 0, so samples that the mixer leaves unwritten cannot pass
    // for silence. A frame is two samples, left and right.
    std::vector<std::int16_t> render(int frames)
    {
        std::vector<std::int16_t> out(2 * std::size_t(frames), 12345);
        EXPECT_TRUE(audio::renderManualOutput(out.data(), frames));
        return out;
    }
};

// What a sync callback saw when it ran: its arguments, the position the channel reported at that
// moment and the thread it was called on.
struct Fired {
    HSYNC sync;
    DWORD channel;
    QWORD position;
    std::thread::id thread;
};

// Global because the callback is a plain function. It survives from test to test, so a test that
// reads it clears it first.
std::vector<Fired> fired;

void recordSync(HSYNC sync, DWORD channel, DWORD, void*)
{
    fired.push_back({ sync, channel, BASS_ChannelGetPosition(channel), std::this_thread::get_id() });
}

} // namespace

// The blocks add up to 11096 frames for 10000 frames of music, so the end falls inside the
// 5000-frame block, which must finish with silence, and the last block is silent throughout.
TEST_F(BassCalls, PlayOutputsTheMusicExactlyAndStopsAtItsEnd)
{
    const int frames = 10000;
    const auto signal = testSignal(frames, 2);
    const auto file = encode(signal, 2, 44100, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    const HSTREAM stream = streamOf(file);
    EXPECT_TRUE(BASS_StreamPreBuf(stream));

    // Before the stream plays, the output is silent and the position stands at 0.
    const auto before = render(500);
    EXPECT_EQ(before, std::vector<std::int16_t>(1000, 0));
    EXPECT_EQ(BASS_ChannelGetPosition(stream), 0u);

    ASSERT_TRUE(BASS_StreamPlay(stream, FALSE, 0));
    std::vector<std::int16_t> played;
    for (int block : { 1, 999, 4096, 5000, 1000 }) {
        const auto out = render(block);
        played.insert(played.end(), out.begin(), out.end());
    }
    ASSERT_EQ(played.size(), 2u * 11096);
    EXPECT_TRUE(std::equal(signal.begin(), signal.end(), played.begin()));
    EXPECT_TRUE(std::all_of(played.begin() + 2 * frames, played.end(), [](std::int16_t s) { return s == 0; }));
    // Positions count bytes of 16-bit stereo, four to a frame. At the end the position stays at
    // 40000 and does not count the silence.
    EXPECT_EQ(BASS_ChannelGetPosition(stream), QWORD(frames) * 4);
}

TEST_F(BassCalls, PositionSyncsFireOnTheRenderingThreadWhenTheirPositionIsPassed)
{
    const auto file = encode(testSignal(44100, 2), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const HSTREAM stream = streamOf(file);
    fired.clear();
    const HSYNC early = BASS_ChannelSetSync(stream, BASS_SYNC_POS, 4000, &recordSync, nullptr); // frame 1000
    const HSYNC removed = BASS_ChannelSetSync(stream, BASS_SYNC_POS, 8000, &recordSync, nullptr);
    // One second of this music is 44100 * 4 = 176400 bytes, so four less is the start of the last
    // frame. The next sync lies at twice the length: setting it succeeds, but it never fires.
    const HSYNC late = BASS_ChannelSetSync(stream, BASS_SYNC_POS, 176400 - 4, &recordSync, nullptr); // last frame
    const HSYNC beyond = BASS_ChannelSetSync(stream, BASS_SYNC_POS, 176400 * 2, &recordSync, nullptr);
    ASSERT_TRUE(early && removed && late && beyond);
    EXPECT_TRUE(BASS_ChannelRemoveSync(stream, removed));
    EXPECT_FALSE(BASS_ChannelRemoveSync(stream, removed));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    ASSERT_TRUE(BASS_StreamPlay(stream, FALSE, 0));

    // Rendering on a second thread shows which thread runs the callbacks. The join below comes
    // before the test reads the list again, so the list needs no lock.
    std::thread renderer([&] {
        std::vector<std::int16_t> out(2 * 1000);
        // Frames 0..999: frame 1000 not yet reached.
        audio::renderManualOutput(out.data(), 1000);
        EXPECT_TRUE(fired.empty());
        // This single frame is frame 1000, the one the early sync waits for. The 60 blocks after
        // it run well past the 44100 frames of music.
        audio::renderManualOutput(out.data(), 1);
        for (int i = 0; i < 60; ++i)
            audio::renderManualOutput(out.data(), 1000);
    });
    renderer.join();

    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[0].sync, early);
    EXPECT_EQ(fired[0].channel, stream);
    // Inside the callback the position is already the end of the rendered block, 1001 frames, not
    // the 1000 at which the sync was set.
    EXPECT_EQ(fired[0].position, 1001u * 4);
    EXPECT_EQ(fired[1].sync, late);
    EXPECT_NE(fired[0].thread, std::this_thread::get_id());
}

namespace {
HSYNC rearmed = 0;
int rearmCount = 0;
// Runs inside the mixer's callback and calls back into BASS, so removing and setting syncs there
// must neither deadlock nor upset the walk over the channel's syncs. The next target counts from
// the end of the current block, 4000 bytes or 1000 frames on.
void rearm(HSYNC sync, DWORD channel, DWORD, void*)
{
    // What the music player does: remove the sync that fired and set the next one.
    ++rearmCount;
    BASS_ChannelRemoveSync(channel, sync);
    rearmed = BASS_ChannelSetSync(channel, BASS_SYNC_POS, BASS_ChannelGetPosition(channel) + 4000, &rearm, nullptr);
}
} // namespace

TEST_F(BassCalls, ASyncCanReplaceItselfFromItsCallback)
{
    const auto file = encode(testSignal(44100, 2), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const HSTREAM stream = streamOf(file);
    rearmCount = 0;
    ASSERT_NE(BASS_ChannelSetSync(stream, BASS_SYNC_POS, 4000, &rearm, nullptr), 0u);
    ASSERT_TRUE(BASS_StreamPlay(stream, FALSE, 0));
    // Blocks of 500 frames: the first sync (frame 1000) fires in the third block; each
    // callback arms the next 1000 frames after the end of its block, two blocks on.
    for (int i = 0; i < 20; ++i)
        render(500);
    // The syncs sit at frames 1000, 2500, 4000, 5500, 7000 and 8500, each firing in a block that
    // ends 500 frames later. The next would be frame 10000, just beyond the 20 * 500 frames
    // rendered, which are frames 0 to 9999.
    EXPECT_EQ(rearmCount, 6);
    EXPECT_NE(rearmed, 0u);
}

TEST_F(BassCalls, PauseFreezesTheOutputAndSetPositionMovesThePlayback)
{
    const int frames = 44100;
    const auto signal = testSignal(frames, 2);
    const auto file = encode(signal, 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const HSTREAM stream = streamOf(file);
    ASSERT_TRUE(BASS_StreamPlay(stream, FALSE, 0));
    render(1000);
    ASSERT_TRUE(BASS_Pause());
    // While paused, the 700 frames are silent and do not count: the position stays at 1000 * 4
    // bytes.
    EXPECT_EQ(render(700), std::vector<std::int16_t>(1400, 0));
    EXPECT_EQ(BASS_ChannelGetPosition(stream), 4000u);

    ASSERT_TRUE(BASS_Start());
    auto out = render(10);
    // Offsets into the signal count samples, two per frame, so frame 1000 starts at 2000. No music
    // may be lost over the pause.
    EXPECT_TRUE(std::equal(out.begin(), out.end(), signal.begin() + 2000));

    // A new position while playing shows at once and plays from the next block.
    ASSERT_TRUE(BASS_ChannelSetPosition(stream, 20000 * 4));
    EXPECT_EQ(BASS_ChannelGetPosition(stream), 20000u * 4);
    out = render(10);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), signal.begin() + 40000));
    EXPECT_EQ(BASS_ChannelGetPosition(stream), 20010u * 4);

    // Past the end is refused; a stopped stream continues where it stood.
    EXPECT_FALSE(BASS_ChannelSetPosition(stream, QWORD(frames + 1) * 4));
    // The refused call must also leave the position alone; the check after the restart, at frame
    // 20010 or sample 40020, depends on that.
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_POSITION);
    ASSERT_TRUE(BASS_ChannelStop(stream));
    EXPECT_EQ(render(10), std::vector<std::int16_t>(20, 0));
    ASSERT_TRUE(BASS_StreamPlay(stream, FALSE, 0));
    out = render(10);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), signal.begin() + 40020));
}

TEST_F(BassCalls, PositionsPastTwentyMinutesKeepTheirValue)
{
    // 25 minutes of quiet 8 kHz mono: small to encode, resampled to 44.1 kHz when played.
    const int rate = 8000;
    // 25 minutes at 8000 frames a second is 12 million samples. The value 1 keeps them close to
    // silence, as only positions matter here.
    std::vector<std::int16_t> quiet(std::size_t(rate) * 60 * 25, 1);
    const auto file = encode(quiet, 1, rate, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    const HSTREAM stream = streamOf(file);
    // Positions count output bytes, 176400 a second, even though the source is 8 kHz mono.
    const QWORD twentyTwoMinutes = QWORD(22) * 60 * 176400;
    // Confirms that the position is large enough for this test: 232848000 * 10 is 2328480000,
    // above 2^31 = 2147483648. Arithmetic that multiplies by ten in signed 32 bits would overflow
    // from a little over 20 minutes on.
    ASSERT_GT(twentyTwoMinutes * 10, QWORD(1) << 31);
    fired.clear();
    ASSERT_NE(BASS_ChannelSetSync(stream, BASS_SYNC_POS, twentyTwoMinutes + 4000, &recordSync, nullptr), 0u);
    ASSERT_TRUE(BASS_ChannelSetPosition(stream, twentyTwoMinutes));
    EXPECT_EQ(BASS_ChannelGetPosition(stream), twentyTwoMinutes);
    ASSERT_TRUE(BASS_StreamPlay(stream, FALSE, 0));
    render(1000);
    // The playback now stands exactly at the sync's position, which does not fire it yet; the
    // frame at that position has to be rendered, and that takes the position to 4004 past the
    // start.
    EXPECT_EQ(BASS_ChannelGetPosition(stream), twentyTwoMinutes + 4000);
    render(1);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].position, twentyTwoMinutes + 4004);
}

TEST_F(BassCalls, FailuresSetTheirErrorCodes)
{
    EXPECT_FALSE(BASS_Init(0, 44100, 0, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);

    const std::vector<unsigned char> text { 'n', 'o', 't', ' ', 'm', 'u', 's', 'i', 'c' };
    EXPECT_EQ(BASS_StreamCreateFile(TRUE, text.data(), 0, text.size(), 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    // A music file of 0 bytes.
    EXPECT_EQ(BASS_StreamCreateFile(TRUE, text.data(), 0, 0, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    EXPECT_EQ(BASS_StreamCreateFile(FALSE, "no such file.ogg", 0, 0, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);

    const auto file = encode(testSignal(100, 2), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const HSTREAM stream = streamOf(file);
    EXPECT_EQ(BASS_ChannelSetSync(stream, 7, 0, &recordSync, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
    ASSERT_TRUE(BASS_StreamFree(stream));
    // A successful call resets the error code, so the error checked next can only come from the
    // call just before it.
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
    EXPECT_FALSE(BASS_StreamPlay(stream, FALSE, 0));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    // Failure is reported as all bits set, because 0 is a valid position.
    EXPECT_EQ(BASS_ChannelGetPosition(stream), QWORD(-1));

    // From here on the device is closed, so even a good file is refused with the INIT error. The
    // unknown device 99 is also tried in this state, since an open device would answer ALREADY, as
    // at the top of the test.
    ASSERT_TRUE(BASS_Free());
    EXPECT_FALSE(BASS_Start());
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    EXPECT_EQ(BASS_StreamCreateFile(TRUE, file.data(), 0, file.size(), 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    EXPECT_FALSE(BASS_Init(99, 44100, 0, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr)); // for TearDown
}

// Runs without the fixture, so the manual output is off and the test opens and frees the device
// itself.
TEST(BassDevices, ListDefaultAndNoSoundBeforeTheSystemsDevicesAndNoSoundStandsStill)
{
    EXPECT_STREQ(BASS_GetDeviceDescription(0), "Default");
    EXPECT_STREQ(BASS_GetDeviceDescription(1), "No sound");
    // Counts on from the two fixed entries until the description is null, so the test holds on
    // machines with any number of sound devices, including none.
    int count = 2;
    while (BASS_GetDeviceDescription(count))
        ++count;
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
    EXPECT_EQ(BASS_GetDeviceDescription(-1), nullptr);
    // The list does not change within a run.
    EXPECT_EQ(BASS_GetDeviceDescription(0), BASS_GetDeviceDescription(0));

    ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr));
    ASSERT_TRUE(BASS_Start());
    const auto file = encode(testSignal(4410, 2), 2, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const HSTREAM stream = BASS_StreamCreateFile(TRUE, file.data(), 0, file.size(), 0);
    ASSERT_NE(stream, 0u);
    ASSERT_TRUE(BASS_StreamPlay(stream, FALSE, 0));
    // If the device kept time, 50 ms would move the position by about 2205 frames; on "No sound"
    // it must still be 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(BASS_ChannelGetPosition(stream), 0u);
    std::int16_t out[4];
    // With the manual output off there is nothing to render by hand, so the call reports false.
    EXPECT_FALSE(audio::renderManualOutput(out, 2));
    EXPECT_TRUE(BASS_Free());
}

TEST(BassVersion, IsTwoPointZero) { EXPECT_EQ(BASS_GetVersion(), 2u); }
