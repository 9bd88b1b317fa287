// The sound card end of the audio code: SDL2's output devices, or for tests a manual
// output whose frames the test pulls itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace audio {

// Called on the output's thread for every block of 44.1 kHz 16-bit stereo frames.
using RenderFunction = void (*)(void* context, std::int16_t* out, int frames);

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
};

// The output devices SDL offers, in SDL's order. Enumerated once per process, so that
// an index chosen in the settings names the same device when the output opens. Empty
// when SDL has no audio driver.
const std::vector<std::string>& outputDeviceNames();

// Whether outputs can be opened at all (SDL's audio started, or the manual output).
bool outputAvailable();

// Opens a device by name (empty: the system's default) and starts pulling frames at
// once. Null when no device can be opened.
std::unique_ptr<AudioOutput> openOutput(const std::string& deviceName, RenderFunction render, void* context);

// Makes later openOutput calls open a manual output instead of a device: nothing plays
// and nothing is pulled until renderManualOutput asks. For tests.
void setManualOutput(bool manual);
// Pulls frames from the open manual output; false when none is open.
bool renderManualOutput(std::int16_t* out, int frames);

// Headless runs: SDL's silent "dummy" driver, unless SDL_AUDIODRIVER already names one.
// Must run before the first device is listed or opened.
void useSilentAudioDriver();

} // namespace audio
