// The music player as a program runs it, for tests that need the program's own
// folder or audio driver: a copy of this test program started with
// MOONQUARRY_MUSIC_PROBE set runs the probe before the tests and exits. It prints the
// back end and the device list, then loads and plays the music named by the value of
// MOONQUARRY_MUSIC_PROBE (relative to its current folder) on sound device 0.
#include "music/MusicPlayer.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

const bool probed = [] {
    const char* music = getenv("MOONQUARRY_MUSIC_PROBE");
    if (!music)
        return false;
    {
        MusicPlayer player;
        std::printf("back end %s\n", player.usingFmod() ? "FMOD" : "BASS");
        std::vector<std::string> devices;
        player.listDevices(devices);
        for (const std::string& device : devices)
            std::printf("device %s\n", device.c_str());
        player.setSoundDevice(0);
        std::fflush(stdout);
        player.load(std::string(music));
        player.play();
        std::printf("stream %s\n", player.hasStream() ? "yes" : "no");
        std::fflush(stdout);
    }
    std::fflush(stderr);
    _exit(0);
}();

} // namespace
