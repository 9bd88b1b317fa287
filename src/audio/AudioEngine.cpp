// The stream mixer and its position syncs.
#include "audio/AudioEngine.h"

#include <algorithm>
#include <thread>

namespace audio {

namespace {

// Mixes up to sixteen decoded streams into one 16-bit stereo output and calls position syncs as
// their frames go by. The output calls render, which adds each playing, unpaused stream into mix_
// and clamps the sum into the caller's buffer. Control calls and the render share atomics: a
// control call first changes a stream's state, then waits on renderEpoch_ until a render that may
// have seen the old state is over, and only then touches the decoder. Handles carry a generation,
// so a handle to a freed stream stops matching once its slot is reused.
constexpr int chunkFrames = 4096;

// A slot goes from Free through Creating to Ready; play makes it Playing, running out of data
// makes it Ended, and freeStream passes through Closing back to Free. Only Playing streams are
// rendered, and find refuses Free, Creating and Closing.
enum StreamState : int { Free, Creating, Ready, Playing, Ended, Closing };
enum SyncState : std::uint32_t { SyncFree, SyncWriting, SyncArmed };

// True on the thread that is inside render, so that a sync callback calling back into
// the engine does not wait for itself.
thread_local bool insideRender = false;

// The low byte is the index plus one, which keeps a handle from being 0; the generation sits above
// it. Index 2 with generation 5 gives 0x503.
std::uint32_t streamHandle(int index, std::uint32_t generation) { return (generation << 8) | std::uint32_t(index + 1); }
std::uint32_t syncHandle(int streamIndex, int slot, std::uint32_t generation)
{
    // Sixteen bits of generation, four of stream index and twelve of slot, which just fit
    // maxStreams 16 and maxSyncsPerStream 4096. Stream 2, slot 7, generation 1 gives 0x12007.
    // Raising either limit needs a new layout here and in removeSync.
    return (generation << 16) | (std::uint32_t(streamIndex) << 12) | std::uint32_t(slot);
}

} // namespace

struct AudioEngine::SyncSlot {
    std::atomic<std::uint32_t> state { SyncFree };
    std::atomic<std::uint32_t> generation { 0 };
    std::atomic<std::int64_t> frame { 0 };
    std::atomic<SyncCallback> callback { nullptr };
    std::atomic<void*> user { nullptr };
};

struct AudioEngine::Stream {
    std::atomic<int> state { Free };
    std::atomic<bool> paused { false };
    std::atomic<std::uint32_t> generation { 0 };
    std::atomic<std::int64_t> position { 0 };
    // A seek waiting for the output thread, or -1 for none.
    std::atomic<std::int64_t> pendingSeek { -1 };
    std::atomic<int> syncsUsed { 0 }; // slots below this may be armed
    std::unique_ptr<MemoryDecoder> decoder;
    // Filled only by createOwnedStream; the decoder reads from this buffer, so it must live as
    // long as the decoder.
    std::vector<unsigned char> ownedBytes;
    std::unique_ptr<SyncSlot[]> syncs;
};

AudioEngine::AudioEngine()
    : streams_(new Stream[maxStreams])
    , mix_(std::size_t(chunkFrames) * 2)
    , scratch_(std::size_t(chunkFrames) * 2)
{
}

// Closing here stops the output before any member is destroyed. Left to member order, mix_ and
// scratch_ would go before output_ while its thread could still be rendering.
AudioEngine::~AudioEngine() { closeOutput(); }

void AudioEngine::renderTrampoline(void* self, std::int16_t* out, int frames)
{
    static_cast<AudioEngine*>(self)->render(out, frames);
}

bool AudioEngine::openOutput(const std::string& deviceName)
{
    closeOutput();
    output_ = audio::openOutput(deviceName, &AudioEngine::renderTrampoline, this);
    outputOpen_ = output_ != nullptr;
    return outputOpen_;
}

void AudioEngine::openSilentOutput()
{
    closeOutput();
    outputOpen_ = true;
}

void AudioEngine::closeOutput()
{
    for (int i = 0; i < maxStreams; ++i) {
        const int state = streams_[i].state.load();
        if (state != Free && state != Creating)
            freeStream(streamHandle(i, streams_[i].generation.load()));
    }
    // Destroying the output ends its calls to render.
    output_.reset();
    outputOpen_ = false;
    running_.store(false);
}

void AudioEngine::setRunning(bool running)
{
    // The store must come before the wait: a render that starts afterwards sees the new value, so
    // only one already in progress needs waiting for.
    running_.store(running);
    if (!running)
        waitForRender();
}

void AudioEngine::waitForRender() const
{
    if (insideRender)
        return;
    // The epoch is odd while a render is in progress, as render adds one on entry and one on exit.
    // If 7 is read, the loop ends as soon as it becomes 8; an even value means there is nothing to
    // wait for.
    const std::uint64_t epoch = renderEpoch_.load();
    if (epoch & 1) {
        while (renderEpoch_.load() == epoch)
            std::this_thread::yield();
    }
}

AudioEngine::Stream* AudioEngine::find(std::uint32_t stream) const
{
    const int index = int(stream & 0xFF) - 1;
    if (index < 0 || index >= maxStreams)
        return nullptr;
    Stream& s = streams_[index];
    const int state = s.state.load();
    if (state == Free || state == Creating || state == Closing || s.generation.load() != (stream >> 8))
        return nullptr;
    return &s;
}

bool AudioEngine::valid(std::uint32_t stream) const { return find(stream) != nullptr; }

std::uint32_t AudioEngine::createStream(const void* data, std::size_t size)
{
    return adopt(MemoryDecoder::open(data, size), {});
}

std::uint32_t AudioEngine::createOwnedStream(std::vector<unsigned char> bytes)
{
    auto decoder = MemoryDecoder::open(bytes.data(), bytes.size());
    // The vector's buffer does not move when the vector itself is moved.
    return adopt(std::move(decoder), std::move(bytes));
}

std::uint32_t AudioEngine::adopt(std::unique_ptr<MemoryDecoder> decoder, std::vector<unsigned char> bytes)
{
    if (!decoder)
        return 0;
    for (int i = 0; i < maxStreams; ++i) {
        Stream& s = streams_[i];
        int expected = Free;
        // The exchange claims the slot. While it is Creating, neither find nor the renderer
        // touches it, so the plain members can be filled in; storing Ready last publishes them.
        if (!s.state.compare_exchange_strong(expected, Creating))
            continue;
        s.decoder = std::move(decoder);
        s.ownedBytes = std::move(bytes);
        if (!s.syncs)
            s.syncs.reset(new SyncSlot[maxSyncsPerStream]);
        s.paused.store(false);
        s.position.store(0);
        s.pendingSeek.store(-1);
        s.syncsUsed.store(0);
        std::uint32_t generation = (s.generation.load() + 1) & 0xFFFFFF;
        // Generations wrap at 24 bits to fit the handle, and 0 is skipped.
        if (generation == 0)
            generation = 1;
        s.generation.store(generation);
        s.state.store(Ready);
        return streamHandle(i, generation);
    }
    return 0;
}

bool AudioEngine::freeStream(std::uint32_t stream)
{
    Stream* s = find(stream);
    if (!s)
        return false;
    // Closing hides the stream from find and from later renders, and the wait outlasts the current
    // one. Only then can the decoder go, followed by the bytes it reads. The sync array stays
    // allocated for the slot's next stream.
    s->state.store(Closing);
    waitForRender();
    for (int i = 0; i < maxSyncsPerStream; ++i)
        s->syncs[i].state.store(SyncFree);
    s->syncsUsed.store(0);
    s->decoder.reset();
    s->ownedBytes = {};
    s->state.store(Free);
    return true;
}

bool AudioEngine::play(std::uint32_t stream, bool restart)
{
    Stream* s = find(stream);
    if (!s)
        return false;
    const int state = s->state.load();
    if (restart || state == Ended)
        setPosition(stream, 0);
    s->paused.store(false);
    s->state.store(Playing);
    return true;
}

bool AudioEngine::stop(std::uint32_t stream)
{
    Stream* s = find(stream);
    if (!s)
        return false;
    // Exchanged only from Playing, so an Ended stream stays Ended and the next play starts it from
    // the beginning. A stopped stream keeps its position.
    int expected = Playing;
    s->state.compare_exchange_strong(expected, Ready);
    waitForRender();
    return true;
}

bool AudioEngine::setStreamPaused(std::uint32_t stream, bool paused)
{
    Stream* s = find(stream);
    if (!s)
        return false;
    s->paused.store(paused);
    if (paused)
        waitForRender();
    return true;
}

std::int64_t AudioEngine::position(std::uint32_t stream) const
{
    const Stream* s = find(stream);
    if (!s)
        return -1;
    // A seek not yet carried out is reported as the position already, so a caller reads back what
    // it has just set.
    const std::int64_t pending = s->pendingSeek.load();
    return pending >= 0 ? pending : s->position.load();
}

bool AudioEngine::setPosition(std::uint32_t stream, std::int64_t frame)
{
    Stream* s = find(stream);
    if (!s || frame < 0)
        return false;
    frame = std::min(frame, s->decoder->lengthFrames());
    if (s->state.load() == Playing) {
        // The output thread owns the decoder while the stream plays: hand it the seek.
        s->pendingSeek.store(frame);
        return true;
    }
    // The stream may have ended or been stopped within a render that is still running, so the
    // decoder is not free until that render is over.
    waitForRender();
    s->pendingSeek.store(-1);
    if (!s->decoder->seek(frame))
        return false;
    s->position.store(frame);
    // Ended becomes Ready, because play would rewind an Ended stream to 0 and lose the position
    // set here.
    int expected = Ended;
    s->state.compare_exchange_strong(expected, Ready);
    return true;
}

std::int64_t AudioEngine::length(std::uint32_t stream) const
{
    const Stream* s = find(stream);
    return s ? s->decoder->lengthFrames() : -1;
}

std::uint32_t AudioEngine::addSync(std::uint32_t stream, std::int64_t frame, SyncCallback callback, void* user)
{
    Stream* s = find(stream);
    if (!s || !callback)
        return 0;
    const int index = int(stream & 0xFF) - 1;
    for (int i = 0; i < maxSyncsPerStream; ++i) {
        SyncSlot& slot = s->syncs[i];
        std::uint32_t expected = SyncFree;
        if (!slot.state.compare_exchange_strong(expected, SyncWriting))
            continue;
        std::uint32_t generation = (slot.generation.load() + 1) & 0xFFFF;
        if (generation == 0)
            generation = 1;
        slot.frame.store(frame);
        slot.callback.store(callback);
        slot.user.store(user);
        slot.generation.store(generation);
        int used = s->syncsUsed.load();
        // Raises syncsUsed to at least i + 1 and never lowers it, even if two threads add syncs at
        // once: a failed exchange reloads used and the test runs again. This happens before
        // arming, so the renderer's scan reaches every armed slot.
        while (used < i + 1 && !s->syncsUsed.compare_exchange_weak(used, i + 1)) {
        }
        slot.state.store(SyncArmed);
        return syncHandle(index, i, generation);
    }
    return 0;
}

bool AudioEngine::removeSync(std::uint32_t stream, std::uint32_t sync)
{
    Stream* s = find(stream);
    const int index = int(stream & 0xFF) - 1;
    if (!s || int((sync >> 12) & 0xF) != index)
        return false;
    // The slot index is in range by construction, as twelve bits cannot exceed 4095. The
    // generation check then rejects a handle whose slot has since been reused.
    SyncSlot& slot = s->syncs[sync & 0xFFF];
    if (slot.generation.load() != (sync >> 16))
        return false;
    std::uint32_t expected = SyncArmed;
    return slot.state.compare_exchange_strong(expected, SyncFree);
}

void AudioEngine::fireSyncs(Stream& stream, int index, std::int64_t from, std::int64_t to)
{
    const int used = stream.syncsUsed.load();
    for (int i = 0; i < used; ++i) {
        SyncSlot& slot = stream.syncs[i];
        if (slot.state.load() != SyncArmed)
            continue;
        const std::uint32_t generation = slot.generation.load();
        const std::int64_t frame = slot.frame.load();
        // The range includes from but not to, so neighbouring blocks never fire the same sync
        // twice: with blocks 0 to 4096 and 4096 to 8192, a sync at 4096 fires in the second. The
        // slot stays armed and fires again if playback returns.
        if (frame < from || frame >= to)
            continue;
        SyncCallback callback = slot.callback.load();
        void* user = slot.user.load();
        // The slot may have been freed and taken again while it was read.
        if (slot.state.load() != SyncArmed || slot.generation.load() != generation)
            continue;
        callback(syncHandle(index, i, generation), streamHandle(index, stream.generation.load()), 0, user);
    }
}

void AudioEngine::renderStream(Stream& s, int index, int frames)
{
    const std::int64_t seek = s.pendingSeek.load();
    if (seek >= 0) {
        s.decoder->seek(seek);
        // The position is stored before pendingSeek is cleared, so position() does not fall back
        // to the old place in between. The exchange clears only the seek just done; a newer one
        // stays for the next block.
        s.position.store(s.decoder->positionFrames());
        std::int64_t expected = seek;
        s.pendingSeek.compare_exchange_strong(expected, -1);
    }
    const int n = s.decoder->read(scratch_.data(), frames);
    for (int i = 0; i < 2 * n; ++i)
        mix_[std::size_t(i)] += scratch_[std::size_t(i)];
    const std::int64_t from = s.position.load();
    const std::int64_t to = from + n;
    s.position.store(to);
    if (n < frames) {
        // A short read means the data ran out. The exchange leaves a state set meanwhile by stop
        // or freeStream alone.
        int expected = Playing;
        s.state.compare_exchange_strong(expected, Ended);
    }
    fireSyncs(s, index, from, to);
}

void AudioEngine::render(std::int16_t* out, int frames)
{
    renderEpoch_.fetch_add(1);
    insideRender = true;
    const bool running = running_.load();
    while (frames > 0) {
        // A request of 10000 frames is mixed as 4096, 4096 and 1808, which keeps within the
        // preallocated buffers.
        const int n = std::min(frames, chunkFrames);
        std::fill(mix_.begin(), mix_.begin() + 2 * n, 0);
        if (running) {
            for (int i = 0; i < maxStreams; ++i) {
                Stream& s = streams_[i];
                if (s.state.load() == Playing && !s.paused.load())
                    renderStream(s, i, n);
            }
        }
        // Sums are held in 32 bits, so sixteen full-scale streams cannot overflow them. Two
        // samples of 30000 add up to 60000 and come out as 32767.
        for (int i = 0; i < 2 * n; ++i)
            out[i] = std::int16_t(std::clamp(mix_[std::size_t(i)], -32768, 32767));
        out += 2 * n;
        frames -= n;
    }
    insideRender = false;
    renderEpoch_.fetch_add(1);
}

} // namespace audio
