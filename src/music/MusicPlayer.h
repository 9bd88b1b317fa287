// The soundtrack: read from the file named by music.txt, played through FMOD (when our
// FMOD module lies beside the program) or BASS, and keeping the demo clock in step
// with the music through a sync every 5 seconds of music.
#pragma once

#include "audio/bass.h"
#include "audio/fmod/fmod.h"
#include "music/FmodCalls.h"
#include "platform/LoadingProgress.h"
#include "platform/Win32Types.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

class FileTable;

class MusicPlayer {
public:
    // The FMOD module's file name; the player looks for it beside the program.
    static constexpr const char* fmodModuleName = "libfmod-3.75.so";

    // Chooses the back end for the whole run: FMOD when the module beside the program
    // loads and offers every call the player makes, BASS otherwise. The module is
    // loaded only when no other user can have put it there or changed it (the file
    // and its folder are the user's or root's and only theirs to write); a module
    // refused is named in a line that says why.
    MusicPlayer();
    // The same, with `programDirectory` as the program's folder: the music is looked for
    // there after the current folder, and the module there when `loadsModule` (a run
    // whose music is not heard looks for none: BASS decodes it).
    explicit MusicPlayer(const std::string& programDirectory, bool loadsModule = true);
    ~MusicPlayer();
    MusicPlayer(const MusicPlayer&) = delete;
    MusicPlayer& operator=(const MusicPlayer&) = delete;

    // Clears `names`, then lists the back end's sound devices in device-index order.
    void listDevices(std::vector<std::string>& names);
    // The device chosen in the settings; -1 until then.
    int soundDevice() const { return soundDevice_; }
    void setSoundDevice(int device) { soundDevice_ = device; }
    // The window the audio library is given at initialisation.
    void setWindow(HWND window) { window_ = window; }

    // What the sync every 5 seconds of music calls, on the audio thread, with the
    // music position it expected to reach (the demo clock's resync). Set before play.
    void setClockSync(std::function<void(std::int32_t)> resync) { clockSync_ = std::move(resync); }

    // Loads the music named by music.txt, taken from the archive's file table. The
    // file is looked for in the current folder, then beside the program; without it
    // the demo plays silently, and one line says which file was looked for where.
    void load(FileTable& files, const LoadingProgress& progress = {});
    // Loads the music named by the given music.txt content; none means no music.txt.
    void load(const std::optional<std::string>& musicTxt, const LoadingProgress& progress = {});
    // Plays the music of another file in place of the loaded one (a project whose music
    // changed), from positionMs when the music had been started, paused if it was;
    // none, or a file that cannot be read: silence.
    void replace(const std::optional<std::string>& musicPath, int positionMs);
    // Starts the music at fromMs (0: its beginning).
    void play(int fromMs = 0);
    // Moves the playing or paused music to ms (its end at the latest); the demo clock
    // syncs from there. Nothing before play.
    void seek(int ms);
    void setPaused(bool pause);
    // The music position in ms; -1 without a stream.
    int position() const;
    // The music's length in ms; 0 without a stream.
    int lengthMs() const;

    bool usingFmod() const { return fmodModule_ != nullptr; }
    bool hasStream() const { return bassStream_ != 0 || fmodStream_ != nullptr; }
    bool paused() const { return paused_; }
    // The music position at which the next sync is expected.
    int nextSync() const { return nextSync_.load(); }
    HMODULE fmodModule() const { return fmodModule_; }
    HSTREAM bassStream() const { return bassStream_.load(); }
    // The music file as loaded (empty without music); capture encodes it beside the video.
    std::span<const std::uint8_t> musicBytes() const { return musicBytes_; }
    // The music file's name as music.txt (or the project) gave it; empty without one.
    const std::string& musicName() const { return musicName_; }

private:
    bool loadFmod(const std::string& path);
    void closeStream();
    int openMusicFile(const std::string& name) const;
    bool readMusicFile(const std::string& name, const LoadingProgress& progress);
    void startFmod();
    void startBass();
    void setNextSync(int ms);
    // The first sync to come after the music stands at ms.
    void syncAfter(int ms);
    void synchronise();
    static void bassSyncReached(HSYNC handle, DWORD channel, DWORD data, void* user);
    static signed char fmodSyncReached(FSOUND_STREAM* stream, void* buffer, int length, void* userdata);

    std::function<void(std::int32_t)> clockSync_;
    // Where the music is looked for when the current folder lacks it.
    std::string programDirectory_;
    HMODULE fmodModule_ = nullptr;
    FmodCalls fmod_ {};

    std::atomic<HSTREAM> bassStream_ { 0 };
    std::atomic<HSYNC> bassSync_ { 0 };
    FSOUND_STREAM* fmodStream_ = nullptr;
    int fmodChannel_ = -1;
    std::vector<int> fmodSyncPoints_;
    std::vector<unsigned char> musicBytes_;
    std::string musicName_;
    int soundDevice_ = -1;
    HWND window_ = nullptr;
    std::atomic<int> nextSync_ { 0 };
    bool paused_ = false;
    bool started_ = false;
    bool outputOpen_ = false;
    int pausedPosition_ = 0;
};

// The live music player (the last one constructed), or null.
MusicPlayer* theMusicPlayer();

// Byte positions of BASS streams (44.1 kHz, 16-bit stereo: 176.4 bytes per ms), in 64
// bits so that positions past 20 minutes keep their value.
constexpr QWORD musicMsToBytes(int ms)
{
    return QWORD(std::int64_t(ms) * 1764 / 10);
}
constexpr int musicBytesToMs(QWORD bytes)
{
    return int(bytes * 10 / 1764);
}
