// The mixer behind both audio interfaces (BASS and the FMOD module): streams decoded
// from memory, mixed into one output, with position syncs fired on the output's thread.
//
// Threads: streams are created, started, stopped and freed on one control thread (the
// main thread). The output thread renders; it never waits for the control thread and
// takes no lock. Control calls that must know the output thread has let go of something
// (stop, pause, free) wait for the render in progress to end. Syncs may be added and
// removed from either thread, also from inside a sync callback.
#pragma once

#include "audio/AudioOutput.h"
#include "audio/MemoryDecoder.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace audio {

// sync handle, stream handle, extra data (0 for position syncs), user value.
using SyncCallback = void (*)(std::uint32_t sync, std::uint32_t stream, std::uint32_t data, void* user);

class AudioEngine {
public:
    static constexpr int maxStreams = 16;
    // Enough for a sync every 5 seconds of more than five hours of music.
    static constexpr int maxSyncsPerStream = 4096;

    AudioEngine();
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // Output. Opening starts the device but plays silence until setRunning(true).
    bool openOutput(const std::string& deviceName);
    // The output that is not a device: streams exist but never advance.
    void openSilentOutput();
    bool outputOpen() const { return outputOpen_; }
    // Stops and frees every stream and closes the device.
    void closeOutput();
    void setRunning(bool running);
    bool running() const { return running_.load(); }

    // Streams; handles are never 0. `data` must outlive the stream unless it is owned.
    std::uint32_t createStream(const void* data, std::size_t size);
    std::uint32_t createOwnedStream(std::vector<unsigned char> bytes);
    bool valid(std::uint32_t stream) const;
    bool freeStream(std::uint32_t stream);
    bool play(std::uint32_t stream, bool restart);
    bool stop(std::uint32_t stream);
    bool setStreamPaused(std::uint32_t stream, bool paused);
    // Positions and lengths in 44.1 kHz frames; -1 for an invalid handle.
    std::int64_t position(std::uint32_t stream) const;
    bool setPosition(std::uint32_t stream, std::int64_t frame);
    std::int64_t length(std::uint32_t stream) const;

    // A sync fires once each time rendering passes `frame` (the block that starts at or
    // before it and ends after it). 0 when the stream is invalid or its syncs are full.
    std::uint32_t addSync(std::uint32_t stream, std::int64_t frame, SyncCallback callback, void* user);
    bool removeSync(std::uint32_t stream, std::uint32_t sync);

    // Output thread: mixes every playing stream into `out`.
    void render(std::int16_t* out, int frames);

private:
    struct SyncSlot;
    struct Stream;

    Stream* find(std::uint32_t stream) const;
    std::uint32_t adopt(std::unique_ptr<MemoryDecoder> decoder, std::vector<unsigned char> bytes);
    void waitForRender() const;
    void renderStream(Stream& stream, int index, int frames);
    void fireSyncs(Stream& stream, int index, std::int64_t from, std::int64_t to);
    static void renderTrampoline(void* self, std::int16_t* out, int frames);

    std::unique_ptr<Stream[]> streams_;
    std::unique_ptr<AudioOutput> output_;
    bool outputOpen_ = false;
    std::atomic<bool> running_ { false };
    std::atomic<std::uint64_t> renderEpoch_ { 0 };
    std::vector<std::int32_t> mix_;
    std::vector<std::int16_t> scratch_;
};

} // namespace audio
