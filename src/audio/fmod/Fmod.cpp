// Our FMOD 3 module: the FSOUND calls on the same mixer as the BASS calls, with its
// own device and streams. Built as libfmod-3.75.so with hidden symbols; only the
// calls below are exported.
#include "audio/fmod/fmod.h"

#include "audio/AudioEngine.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// Offers a C interface for streams on top of one audio engine, kept in a single state object with
// the open streams and a table of channels. Output and driver are chosen before FSOUND_Init,
// streams can be opened only after it, and FSOUND_Close undoes both. A stream pointer from the
// caller is looked up in the list of open streams before it is used, and the stream calls leave
// their result in a per-thread error code. Sync points run the other way: the engine calls a
// function here, which passes the event to the stream's own callback.
#define FMOD_EXPORT extern "C" __attribute__((visibility("default")))

struct FSOUND_STREAM {
    // The engine is given the address of a point as its user value, so a point lives on the heap
    // and stays put while the vector of points grows.
    struct SyncPoint {
        FSOUND_STREAM* stream;
        unsigned int offset;
        std::string name;
        bool hasName;
        std::uint32_t sync; // 0 once deleted
    };

    std::uint32_t handle = 0;
    // This and the user value are atomic because the output thread reads them while the caller's
    // thread may be setting them.
    std::atomic<FSOUND_STREAMCALLBACK> callback { nullptr };
    std::atomic<void*> userdata { nullptr };
    // Kept until the stream closes: the output thread may still hold a deleted point.
    std::vector<std::unique_ptr<SyncPoint>> points;
};

namespace {

constexpr int channelCount = 32;

// Successful calls set this back to none, so a failure has to be read before the thread's next
// call.
thread_local int lastError = FMOD_ERR_NONE;

struct FmodState {
    audio::AudioEngine engine;
    int outputType = FSOUND_OUTPUT_DSOUND;
    int driver = 0;
    bool initialised = false;
    std::vector<std::unique_ptr<FSOUND_STREAM>> streams;
    // Plain pointers that own nothing; null marks a free channel. A stream sits in at most one
    // entry, and the entry must be cleared before the stream is destroyed.
    FSOUND_STREAM* channels[channelCount] {};
};

FmodState& state()
{
    static FmodState fmod;
    return fmod;
}

// The list is built on the first call and then kept, so driver numbers and the name pointers given
// to callers stay valid. The device names follow "Default", starting at number 1.
const std::vector<std::string>& driverNames()
{
    static const std::vector<std::string> list = [] {
        std::vector<std::string> names { "Default" };
        for (const std::string& name : audio::outputDeviceNames())
            names.push_back(name);
        return names;
    }();
    return list;
}

signed char fail(int code)
{
    lastError = code;
    return 0;
}

signed char succeed()
{
    lastError = FMOD_ERR_NONE;
    return 1;
}

// Compares addresses without following the pointer, so a null or already closed stream is turned
// away and not read.
FSOUND_STREAM* live(FSOUND_STREAM* stream)
{
    const auto& streams = state().streams;
    const auto it = std::find_if(streams.begin(), streams.end(), [&](const auto& s) { return s.get() == stream; });
    return it == streams.end() ? nullptr : stream;
}

// Runs on the output thread, with the point itself as the user value. A point added without a name
// passes null, which keeps it distinct from one whose name is empty.
void syncPointReached(std::uint32_t, std::uint32_t, std::uint32_t, void* user)
{
    auto* point = static_cast<FSOUND_STREAM::SyncPoint*>(user);
    FSOUND_STREAMCALLBACK callback = point->stream->callback.load();
    if (callback)
        callback(point->stream, point->hasName ? const_cast<char*>(point->name.c_str()) : nullptr, int(point->offset),
            point->stream->userdata.load());
}

void forgetChannels(FSOUND_STREAM* stream)
{
    for (auto*& channel : state().channels)
        if (channel == stream)
            channel = nullptr;
}

} // namespace

FMOD_EXPORT signed char FSOUND_SetOutput(int outputType)
{
    FmodState& fmod = state();
    if (fmod.initialised)
        return fail(FMOD_ERR_BUSY);
    // Only the lower bound is checked: every type above FSOUND_OUTPUT_NOSOUND opens a device in
    // the same way.
    if (outputType < FSOUND_OUTPUT_NOSOUND)
        return fail(FMOD_ERR_INVALID_PARAM);
    fmod.outputType = outputType;
    return succeed();
}

FMOD_EXPORT int FSOUND_GetNumDrivers()
{
    lastError = FMOD_ERR_NONE;
    return int(driverNames().size());
}

FMOD_EXPORT const char* FSOUND_GetDriverName(int driver)
{
    const auto& names = driverNames();
    if (driver < 0 || std::size_t(driver) >= names.size()) {
        fail(FMOD_ERR_INVALID_PARAM);
        return nullptr;
    }
    lastError = FMOD_ERR_NONE;
    return names[std::size_t(driver)].c_str();
}

FMOD_EXPORT signed char FSOUND_SetDriver(int driver)
{
    FmodState& fmod = state();
    if (fmod.initialised)
        return fail(FMOD_ERR_BUSY);
    if (driver < 0 || std::size_t(driver) >= driverNames().size())
        return fail(FMOD_ERR_INVALID_PARAM);
    fmod.driver = driver;
    return succeed();
}

FMOD_EXPORT signed char FSOUND_SetHWND(void*)
{
    if (state().initialised)
        return fail(FMOD_ERR_BUSY);
    return succeed();
}

// The rate and channel count are checked but not passed to the engine, and the flags are not
// looked at.
FMOD_EXPORT signed char FSOUND_Init(int mixRate, int maxSoftwareChannels, unsigned int flags)
{
    FmodState& fmod = state();
    if (fmod.initialised)
        return fail(FMOD_ERR_BUSY);
    if (mixRate <= 0 || maxSoftwareChannels < 0)
        return fail(FMOD_ERR_INVALID_PARAM);
    if (fmod.outputType == FSOUND_OUTPUT_NOSOUND) {
        fmod.engine.openSilentOutput();
    } else {
        // "Default" is a label in the driver list and no device name, so driver 0 does not pass it
        // on.
        const std::string name = fmod.driver == 0 ? std::string() : driverNames()[std::size_t(fmod.driver)];
        if (!audio::outputAvailable() || !fmod.engine.openOutput(name))
            return fail(FMOD_ERR_INIT);
    }
    fmod.engine.setRunning(true);
    // Set only once the output is open: after a failure the caller can still choose another driver
    // and call again.
    fmod.initialised = true;
    return succeed();
}

FMOD_EXPORT void FSOUND_Close()
{
    FmodState& fmod = state();
    // The output closes before the streams go, because they own the sync points whose addresses
    // the engine holds. The chosen output type and driver are kept for the next FSOUND_Init.
    fmod.engine.closeOutput();
    fmod.streams.clear();
    std::fill(std::begin(fmod.channels), std::end(fmod.channels), nullptr);
    fmod.initialised = false;
    lastError = FMOD_ERR_NONE;
}

FMOD_EXPORT FSOUND_STREAM* FSOUND_Stream_OpenFile(const char* nameOrData, unsigned int mode, int length)
{
    FmodState& fmod = state();
    if (!fmod.initialised) {
        fail(FMOD_ERR_UNINITIALIZED);
        return nullptr;
    }
    if (!nameOrData) {
        fail(FMOD_ERR_INVALID_PARAM);
        return nullptr;
    }
    std::uint32_t handle = 0;
    if (mode & FSOUND_LOADMEMORY) {
        handle = length > 0 ? fmod.engine.createStream(nameOrData, std::size_t(length)) : 0;
    } else {
        std::ifstream in(nameOrData, std::ios::binary);
        if (!in) {
            fail(FMOD_ERR_FILE_NOTFOUND);
            return nullptr;
        }
        // The whole file is read here and its bytes move into the engine's stream, so the file
        // need not stay open; the length argument plays no part.
        std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        handle = fmod.engine.createOwnedStream(std::move(bytes));
    }
    // A memory length of 0 or less also ends up here and is reported as a format error.
    if (handle == 0) {
        fail(FMOD_ERR_FILE_FORMAT);
        return nullptr;
    }
    auto stream = std::make_unique<FSOUND_STREAM>();
    stream->handle = handle;
    fmod.streams.push_back(std::move(stream));
    lastError = FMOD_ERR_NONE;
    return fmod.streams.back().get();
}

FMOD_EXPORT signed char FSOUND_Stream_Close(FSOUND_STREAM* stream)
{
    if (!live(stream))
        return fail(FMOD_ERR_INVALID_PARAM);
    FmodState& fmod = state();
    // The engine lets go of the stream first, since it holds addresses of its sync points, and the
    // channel table forgets it before the erase destroys it.
    fmod.engine.freeStream(stream->handle);
    forgetChannels(stream);
    std::erase_if(fmod.streams, [&](const auto& s) { return s.get() == stream; });
    return succeed();
}

FMOD_EXPORT int FSOUND_Stream_Play(int channel, FSOUND_STREAM* stream)
{
    FmodState& fmod = state();
    if (!live(stream) || channel < FSOUND_FREE || channel >= channelCount) {
        fail(FMOD_ERR_INVALID_PARAM);
        return -1;
    }
    if (channel == FSOUND_FREE) {
        // Takes the lowest free channel while the stream still holds its old one: a stream on
        // channel 0 moves to channel 1 if that is free.
        const auto it = std::find(std::begin(fmod.channels), std::end(fmod.channels), nullptr);
        if (it == std::end(fmod.channels)) {
            fail(FMOD_ERR_PLAY);
            return -1;
        }
        channel = int(it - std::begin(fmod.channels));
    }
    // Clearing the stream's own entry first means that playing it again on its present channel
    // does not stop it below; only a different stream found there is stopped.
    forgetChannels(stream);
    if (fmod.channels[channel] && fmod.channels[channel] != stream)
        fmod.engine.stop(fmod.channels[channel]->handle);
    if (!fmod.engine.play(stream->handle, false)) {
        fail(FMOD_ERR_PLAY);
        return -1;
    }
    fmod.channels[channel] = stream;
    lastError = FMOD_ERR_NONE;
    return channel;
}

FMOD_EXPORT signed char FSOUND_Stream_Stop(FSOUND_STREAM* stream)
{
    if (!live(stream))
        return fail(FMOD_ERR_INVALID_PARAM);
    FmodState& fmod = state();
    fmod.engine.stop(stream->handle);
    // A stopped stream starts again from its beginning.
    fmod.engine.setPosition(stream->handle, 0);
    forgetChannels(stream);
    return succeed();
}

FMOD_EXPORT signed char FSOUND_Stream_SetTime(FSOUND_STREAM* stream, int ms)
{
    if (!live(stream) || ms < 0)
        return fail(FMOD_ERR_INVALID_PARAM);
    // Widened before multiplying: at 44100 frames a second a 32-bit product would overflow after
    // about 48 seconds. 1500 ms gives frame 66150.
    const std::int64_t frame = std::int64_t(ms) * audio::outputRate / 1000;
    return state().engine.setPosition(stream->handle, frame) ? succeed() : fail(FMOD_ERR_INVALID_PARAM);
}

FMOD_EXPORT int FSOUND_Stream_GetTime(FSOUND_STREAM* stream)
{
    if (!live(stream)) {
        fail(FMOD_ERR_INVALID_PARAM);
        return 0;
    }
    lastError = FMOD_ERR_NONE;
    return int(state().engine.position(stream->handle) * 1000 / audio::outputRate);
}

FMOD_EXPORT int FSOUND_Stream_GetLengthMs(FSOUND_STREAM* stream)
{
    if (!live(stream)) {
        fail(FMOD_ERR_INVALID_PARAM);
        return 0;
    }
    lastError = FMOD_ERR_NONE;
    // Capped at the largest int so that a very long stream does not wrap to a negative length.
    return int(std::min<std::int64_t>(state().engine.length(stream->handle) * 1000 / audio::outputRate, 0x7FFFFFFF));
}

FMOD_EXPORT signed char FSOUND_Stream_SetSynchCallback(FSOUND_STREAM* stream, FSOUND_STREAMCALLBACK callback, void* userdata)
{
    if (!live(stream))
        return fail(FMOD_ERR_INVALID_PARAM);
    // The user value is stored first, so an output thread that sees the new callback also sees the
    // value meant for it. A null callback turns the notifications off.
    stream->userdata.store(userdata);
    stream->callback.store(callback);
    return succeed();
}

FMOD_EXPORT int FSOUND_Stream_AddSynchPoint(FSOUND_STREAM* stream, unsigned int pcmOffset, const char* name)
{
    if (!live(stream)) {
        fail(FMOD_ERR_INVALID_PARAM);
        return -1;
    }
    auto point = std::make_unique<FSOUND_STREAM::SyncPoint>(
        FSOUND_STREAM::SyncPoint { stream, pcmOffset, name ? name : "", name != nullptr, 0 });
    // The point must already exist here, as the engine receives its address. Moving the unique_ptr
    // into the vector later leaves the point where it is; if the engine refuses, it is simply
    // released.
    point->sync = state().engine.addSync(stream->handle, pcmOffset, &syncPointReached, point.get());
    if (point->sync == 0) {
        fail(FMOD_ERR_MEMORY);
        return -1;
    }
    stream->points.push_back(std::move(point));
    lastError = FMOD_ERR_NONE;
    // The identifier is the index. Deleted points keep their place, so identifiers are not reused:
    // after adding 0 and 1 and deleting 0, the next is 2.
    return int(stream->points.size() - 1);
}

FMOD_EXPORT signed char FSOUND_Stream_DeleteSynchPoint(FSOUND_STREAM* stream, int point)
{
    if (!live(stream) || point < 0 || std::size_t(point) >= stream->points.size() || stream->points[std::size_t(point)]->sync == 0)
        return fail(FMOD_ERR_INVALID_PARAM);
    auto& entry = *stream->points[std::size_t(point)];
    state().engine.removeSync(stream->handle, entry.sync);
    // Marks the point as deleted, which makes a second delete of the same identifier fail.
    entry.sync = 0;
    return succeed();
}

FMOD_EXPORT signed char FSOUND_SetPaused(int channel, signed char paused)
{
    FmodState& fmod = state();
    if (channel < 0 || channel >= channelCount || !fmod.channels[channel])
        return fail(FMOD_ERR_INVALID_PARAM);
    // Pausing goes by channel, so a stream has to be placed by FSOUND_Stream_Play first; a stopped
    // stream has left its channel and cannot be reached here.
    return fmod.engine.setStreamPaused(fmod.channels[channel]->handle, paused != 0) ? succeed() : fail(FMOD_ERR_INVALID_PARAM);
}

FMOD_EXPORT int FSOUND_GetError() { return lastError; }

// Neither this call nor the next one needs FSOUND_Init or changes the error code.
FMOD_EXPORT void moonquarryAudioSetManualOutput(int manual) { audio::setManualOutput(manual != 0); }

FMOD_EXPORT int moonquarryAudioRenderManual(short* out, int frames) { return audio::renderManualOutput(out, frames) ? 1 : 0; }
