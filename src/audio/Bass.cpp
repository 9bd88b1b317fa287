// The BASS calls on our mixer: one process-wide device and its streams.
#include "audio/bass.h"

#include "audio/AudioEngine.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Offers BASS-style functions over a single AudioEngine that lives for the whole process.
// BASS_Init chooses the output and must succeed before streams can be created; BASS_Start then
// lets the mixer run, and BASS_Free closes the output along with its streams. Positions and
// lengths are bytes of decoded output here and frames in the engine, so they are converted on the
// way through. Calls record their outcome in lastError, which is kept per thread, so a sync
// callback on the output thread does not disturb the code the main thread reads.
thread_local int lastError = BASS_OK;

constexpr int defaultDevice = 0;
constexpr int noSoundDevice = 1;
constexpr int firstSdlDevice = 2;

struct BassState {
    audio::AudioEngine engine;
    bool initialised = false;
};

BassState& state()
{
    // Built on first use, so the engine does not depend on the initialisation order of other
    // globals.
    static BassState bass;
    return bass;
}

const std::vector<std::string>& deviceDescriptions()
{
    static const std::vector<std::string> list = [] {
        // The two fixed entries take indices 0 and 1, and SDL's devices follow from
        // firstSdlDevice: index 3 is SDL's second device.
        std::vector<std::string> names { "Default", "No sound" };
        for (const std::string& name : audio::outputDeviceNames())
            names.push_back(name);
        return names;
    }();
    return list;
}

BOOL fail(int code)
{
    lastError = code;
    // FALSE is 0, so functions that return a handle can return this result directly as their
    // failure value.
    return FALSE;
}

BOOL succeed()
{
    lastError = BASS_OK;
    return TRUE;
}

} // namespace

const char* BASS_GetDeviceDescription(int device)
{
    const auto& list = deviceDescriptions();
    if (device < 0 || std::size_t(device) >= list.size()) {
        lastError = BASS_ERROR_DEVICE;
        return nullptr;
    }
    lastError = BASS_OK;
    return list[std::size_t(device)].c_str();
}

BOOL BASS_Init(int device, DWORD freq, DWORD flags, HWND win)
{
    BassState& bass = state();
    if (bass.initialised)
        return fail(BASS_ERROR_ALREADY);
    if (device == -1)
        device = defaultDevice;
    const auto& list = deviceDescriptions();
    if (device < 0 || std::size_t(device) >= list.size())
        return fail(BASS_ERROR_DEVICE);
    if (freq == 0 || flags != 0)
        return fail(BASS_ERROR_ILLPARAM);
    if (device == noSoundDevice) {
        bass.engine.openSilentOutput();
    } else {
        if (!audio::outputAvailable())
            return fail(BASS_ERROR_DRIVER);
        // An empty name asks for the system's default device.
        const std::string name = device == defaultDevice ? std::string() : list[std::size_t(device)];
        if (!bass.engine.openOutput(name))
            return fail(BASS_ERROR_UNKNOWN);
    }
    // Set only once an output is open, so a failed BASS_Init can be tried again with another
    // device.
    bass.initialised = true;
    return succeed();
}

BOOL BASS_Start()
{
    BassState& bass = state();
    if (!bass.initialised)
        return fail(BASS_ERROR_INIT);
    bass.engine.setRunning(true);
    return succeed();
}

BOOL BASS_Pause()
{
    BassState& bass = state();
    if (!bass.initialised)
        return fail(BASS_ERROR_INIT);
    // Stops the mixing as a whole; each stream keeps its own state and position, and BASS_Start
    // carries on from there.
    bass.engine.setRunning(false);
    return succeed();
}

BOOL BASS_Stop() { return BASS_Pause(); }

BOOL BASS_Free()
{
    BassState& bass = state();
    if (!bass.initialised)
        return fail(BASS_ERROR_INIT);
    bass.engine.closeOutput();
    bass.initialised = false;
    return succeed();
}

HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags)
{
    BassState& bass = state();
    if (!bass.initialised)
        return fail(BASS_ERROR_INIT);
    // Memory of 0 bytes holds no music (and may come with a null pointer).
    if (mem && length == 0)
        return fail(BASS_ERROR_FILEFORM);
    if (!file)
        return fail(BASS_ERROR_ILLPARAM);
    HSTREAM stream = 0;
    if (mem) {
        // The caller's memory is used in place and must stay valid until the stream is freed.
        stream = bass.engine.createStream(static_cast<const unsigned char*>(file) + offset, std::size_t(length));
    } else {
        std::ifstream in(static_cast<const char*>(file), std::ios::binary);
        if (!in)
            return fail(BASS_ERROR_FILEOPEN);
        std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (offset > bytes.size())
            return fail(BASS_ERROR_FILEFORM);
        // Cuts the file down to the wanted part, where length 0 means everything after offset. For
        // 1000 bytes with offset 200 and length 300, the erase leaves 800 and the resize 300.
        bytes.erase(bytes.begin(), bytes.begin() + std::ptrdiff_t(offset));
        if (length != 0 && length < bytes.size())
            bytes.resize(std::size_t(length));
        stream = bass.engine.createOwnedStream(std::move(bytes));
    }
    if (stream == 0)
        return fail(BASS_ERROR_FILEFORM);
    // Called only to reset the error code, as the function returns the handle instead.
    succeed();
    return stream;
}

BOOL BASS_StreamPreBuf(HSTREAM handle) { return state().engine.valid(handle) ? succeed() : fail(BASS_ERROR_HANDLE); }

BOOL BASS_StreamPlay(HSTREAM handle, BOOL flush, DWORD flags)
{
    return state().engine.play(handle, flush != FALSE) ? succeed() : fail(BASS_ERROR_HANDLE);
}

BOOL BASS_StreamFree(HSTREAM handle) { return state().engine.freeStream(handle) ? succeed() : fail(BASS_ERROR_HANDLE); }

BOOL BASS_ChannelStop(DWORD handle) { return state().engine.stop(handle) ? succeed() : fail(BASS_ERROR_HANDLE); }

QWORD BASS_StreamGetLength(HSTREAM handle)
{
    const std::int64_t frames = state().engine.length(handle);
    if (frames < 0) {
        fail(BASS_ERROR_HANDLE);
        // All bits set marks the error, because 0 is a valid length.
        return QWORD(-1);
    }
    succeed();
    // One second, 44100 frames of 16-bit stereo, is 176400 bytes.
    return QWORD(frames) * audio::bytesPerFrame;
}

QWORD BASS_ChannelGetPosition(DWORD handle)
{
    const std::int64_t frames = state().engine.position(handle);
    if (frames < 0) {
        fail(BASS_ERROR_HANDLE);
        return QWORD(-1);
    }
    succeed();
    return QWORD(frames) * audio::bytesPerFrame;
}

BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos)
{
    audio::AudioEngine& engine = state().engine;
    if (!engine.valid(handle))
        return fail(BASS_ERROR_HANDLE);
    // Rounds down to a whole frame: with 4 bytes per frame, byte 4098 lands on frame 1024.
    const QWORD frame = pos / audio::bytesPerFrame;
    // The engine would quietly clamp a position past the end, so it is refused here. The end
    // itself is allowed.
    if (frame > QWORD(engine.length(handle)))
        return fail(BASS_ERROR_POSITION);
    return engine.setPosition(handle, std::int64_t(frame)) ? succeed() : fail(BASS_ERROR_POSITION);
}

HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC* proc, void* user)
{
    audio::AudioEngine& engine = state().engine;
    if (!engine.valid(handle))
        return fail(BASS_ERROR_HANDLE);
    if (type != BASS_SYNC_POS)
        return fail(BASS_ERROR_ILLTYPE);
    if (!proc)
        return fail(BASS_ERROR_ILLPARAM);
    // The byte offset is turned into frames as in BASS_ChannelSetPosition, so the same byte value
    // means the same place in both calls.
    const HSYNC sync = engine.addSync(handle, std::int64_t(param / audio::bytesPerFrame),
        proc, user);
    if (sync == 0)
        return fail(BASS_ERROR_MEM);
    succeed();
    return sync;
}

BOOL BASS_ChannelRemoveSync(DWORD handle, HSYNC sync)
{
    // A stale or foreign sync and an invalid stream all give the same error code.
    return state().engine.removeSync(handle, sync) ? succeed() : fail(BASS_ERROR_HANDLE);
}

// Reading the code does not clear it; it stays until another call on the same thread replaces it.
int BASS_ErrorGetCode() { return lastError; }

DWORD BASS_GetVersion() { return 2; }
