// SDL2 audio output and the manual output for tests.
#include "audio/AudioOutput.h"

#include "audio/MemoryDecoder.h"

#include <SDL.h>

#include <atomic>
#include <cstdlib>

namespace audio {

namespace {

// Connects a render function to something that pulls frames from it: an SDL playback device, or a
// manual output driven by renderManualOutput. openOutput picks between them by manualWanted. SDL's
// audio subsystem is started on first need, and the outcome is kept for the life of the process,
// so a failed start is not tried again. The returned object owns the device, and destroying it
// ends the callbacks.
bool sdlAudioReady()
{
    static const bool ready = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    return ready;
}

class SdlOutput final : public AudioOutput {
public:
    SdlOutput(RenderFunction render, void* context)
        : render_(render)
        , context_(context)
    {
    }
    ~SdlOutput() override
    {
        // SDL device ids start above 0, so 0 marks a device that never opened.
        if (device_ != 0)
            SDL_CloseAudioDevice(device_);
    }

    bool open(const std::string& name)
    {
        SDL_AudioSpec want {};
        want.freq = outputRate;
        want.format = AUDIO_S16SYS;
        want.channels = outputChannels;
        // Counted in frames: 1024 at 44.1 kHz is about 23 ms per callback.
        want.samples = 1024;
        want.callback = &SdlOutput::callback;
        want.userdata = this;
        SDL_AudioSpec have {};
        // No changes allowed: SDL converts to whatever the device wants, so the mixer
        // always produces one format.
        device_ = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 0, &want, &have, 0);
        if (device_ == 0)
            return false;
        // SDL opens devices paused; without this call the callback would never run.
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

private:
    static void callback(void* self, Uint8* stream, int length)
    {
        auto* output = static_cast<SdlOutput*>(self);
        // SDL gives the length in bytes, the render function wants frames: 4096 bytes of 16-bit
        // stereo are 1024 frames.
        output->render_(output->context_, reinterpret_cast<std::int16_t*>(stream), length / bytesPerFrame);
    }

    RenderFunction render_;
    void* context_;
    SDL_AudioDeviceID device_ = 0;
};

std::atomic<bool> manualWanted { false };

class ManualOutput;
std::atomic<ManualOutput*> openManual { nullptr };

class ManualOutput final : public AudioOutput {
public:
    ManualOutput(RenderFunction render, void* context)
        : render(render)
        , context(context)
    {
        openManual.store(this);
    }
    ~ManualOutput() override
    {
        ManualOutput* self = this;
        // Clears the pointer only if it still names this object, so destroying an older output
        // leaves a newer one registered.
        openManual.compare_exchange_strong(self, nullptr);
    }
    RenderFunction render;
    void* context;
};

} // namespace

const std::vector<std::string>& outputDeviceNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        if (!sdlAudioReady())
            return list;
        const int count = SDL_GetNumAudioDevices(0);
        for (int i = 0; i < count; ++i) {
            const char* name = SDL_GetAudioDeviceName(i, 0);
            // A device without a name still gets an entry, which keeps list positions equal to
            // SDL's indices.
            list.emplace_back(name ? name : "");
        }
        return list;
    }();
    return names;
}

// The manual output is checked first, so SDL is not started when it is chosen.
bool outputAvailable() { return manualWanted.load() || sdlAudioReady(); }

std::unique_ptr<AudioOutput> openOutput(const std::string& deviceName, RenderFunction render, void* context)
{
    if (manualWanted.load())
        return std::make_unique<ManualOutput>(render, context);
    if (!sdlAudioReady())
        return nullptr;
    auto output = std::make_unique<SdlOutput>(render, context);
    if (!output->open(deviceName))
        return nullptr;
    return output;
}

void setManualOutput(bool manual) { manualWanted.store(manual); }

bool renderManualOutput(std::int16_t* out, int frames)
{
    ManualOutput* output = openManual.load();
    if (!output)
        return false;
    // Runs the render on the calling thread, with no device thread involved.
    output->render(output->context, out, frames);
    return true;
}

// The final 0 tells setenv to keep an existing value.
void useSilentAudioDriver() { setenv("SDL_AUDIODRIVER", "dummy", 0); }

} // namespace audio
