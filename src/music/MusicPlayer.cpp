// The music player and its two back ends.
#include "music/MusicPlayer.h"

#include "archive/FileTable.h"
#include "diag/ErrorLog.h"
#include "diag/ErrorLogAudio.h"
#include "platform/DebugOutput.h"
#include "platform/ExecutablePath.h"
#include "platform/Module.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<MusicPlayer*> livePlayer { nullptr };

constexpr int syncInterval = 5000;
constexpr std::size_t readChunk = 1048576;

} // namespace

MusicPlayer* theMusicPlayer()
{
    return livePlayer.load();
}

MusicPlayer::MusicPlayer()
    : MusicPlayer(executableDirectory())
{
}

MusicPlayer::MusicPlayer(const std::string& programDirectory, bool loadsModule)
    : programDirectory_(programDirectory)
{
    if (loadsModule && !programDirectory.empty())
        loadFmod(programDirectory + "/" + fmodModuleName);
    livePlayer.store(this);
    ErrorLog::setAudioBlockWriter(&writeAudioBlock);
}

bool MusicPlayer::loadFmod(const std::string& path)
{
    std::string refusal;
    HMODULE module = LoadOwnLibrary(path, refusal);
    if (!refusal.empty())
        writeNotice("Moonquarry: Not loading " + path + ": " + refusal + "; using BASS\r\n");
    if (!module)
        return false;
    // A module without every call would crash at its first missing one: play through BASS.
    if (fmod_.resolve(module) != nullptr) {
        FreeLibrary(module);
        return false;
    }
    fmodModule_ = module;
    return true;
}

MusicPlayer::~MusicPlayer()
{
    const bool streamed = hasStream();
    closeStream();
    if (fmodModule_) {
        fmod_.Close();
    } else {
        if (streamed)
            BASS_Stop();
        BASS_Free();
    }
    musicBytes_ = {};
    fmodSyncPoints_ = {};
    MusicPlayer* self = this;
    livePlayer.compare_exchange_strong(self, nullptr);
    if (fmodModule_)
        FreeLibrary(fmodModule_);
}

void MusicPlayer::closeStream()
{
    if (fmodModule_) {
        for (const int point : fmodSyncPoints_)
            fmod_.Stream_DeleteSynchPoint(fmodStream_, point);
        fmodSyncPoints_.clear();
        if (fmodStream_) {
            fmod_.Stream_Stop(fmodStream_);
            fmod_.Stream_Close(fmodStream_);
            fmodStream_ = nullptr;
        }
    } else {
        const HSTREAM stream = bassStream_.load();
        if (const HSYNC sync = bassSync_.exchange(0))
            BASS_ChannelRemoveSync(stream, sync);
        if (stream) {
            // Stopping waits for a sync callback in progress; freeing drops any sync it set.
            BASS_ChannelStop(stream);
            BASS_StreamFree(stream);
            bassStream_.store(0);
        }
    }
    musicBytes_ = {};
}

void MusicPlayer::replace(const std::optional<std::string>& musicPath, int positionMs)
{
    const bool started = started_;
    const bool paused = paused_;
    closeStream();
    started_ = false;
    paused_ = false;
    musicName_ = musicPath.value_or(std::string());
    if (!musicPath || !readMusicFile(*musicPath, {}))
        return;
    if (fmodModule_)
        startFmod();
    else
        startBass();
    if (!started || !hasStream())
        return;
    play(positionMs);
    if (paused)
        setPaused(true);
}

void MusicPlayer::listDevices(std::vector<std::string>& names)
{
    names.clear();
    if (fmodModule_) {
        if (!fmod_.SetOutput(FSOUND_OUTPUT_DSOUND))
            ErrorLog::instance().reportFmodError("FSOUND_SetOutput");
        const int count = fmod_.GetNumDrivers();
        for (int i = 0; i < count; ++i) {
            const char* name = fmod_.GetDriverName(i);
            names.emplace_back(name ? name : "");
        }
    } else {
        for (int i = 0;; ++i) {
            const char* description = BASS_GetDeviceDescription(i);
            if (!description)
                break;
            names.emplace_back(description);
        }
    }
}

void MusicPlayer::load(FileTable& files, const LoadingProgress& progress)
{
    FileData text;
    if (!files.take("music.txt", text)) {
        load(std::nullopt, progress);
        return;
    }
    load(std::string(text.view()), progress);
}

namespace {

// A name as a message quotes it: line breaks and other control characters written
// out, so that the line stays one line and a stray line break shows.
std::string quotedName(const std::string& name)
{
    std::string text = "\"";
    for (const char c : name) {
        if (c == '\n')
            text += "\\n";
        else if (c == '\r')
            text += "\\r";
        else if (static_cast<unsigned char>(c) < 0x20)
            text += '?';
        else
            text += c;
    }
    return text + "\"";
}

bool sameFolder(const std::string& a, const std::string& b)
{
    std::error_code error;
    return std::filesystem::equivalent(a, b, error);
}

} // namespace

// The music file named by music.txt, in the current folder or else beside the program;
// -1, after saying so, when neither has it or it is not a regular file.
int MusicPlayer::openMusicFile(const std::string& name) const
{
    std::vector<std::string> paths { name };
    std::error_code error;
    const std::string current = std::filesystem::current_path(error).string();
    const bool relative = name.front() != '/';
    if (relative && !programDirectory_.empty() && !sameFolder(current, programDirectory_))
        paths.push_back(programDirectory_ + "/" + name);
    int file = -1;
    bool missing = false;
    for (const std::string& path : paths) {
        // Without O_NONBLOCK, opening a FIFO would wait for a writer, for ever.
        file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        missing = file < 0 && (errno == ENOENT || errno == ENOTDIR);
        if (!missing)
            break;
    }
    if (missing) {
        const std::string where = !relative ? ""
            : paths.size() == 1             ? " in " + current
                                            : " in " + current + " or " + programDirectory_;
        writeNotice("Moonquarry: Music file " + quotedName(name) + " not found" + where
            + "; playing without music\r\n");
    }
    if (file < 0)
        return -1;
    struct stat status { };
    if (fstat(file, &status) == 0 && !S_ISREG(status.st_mode)) {
        ::close(file);
        writeNotice("Moonquarry: Music file " + quotedName(name)
            + " is not a regular file; playing without music\r\n");
        return -1;
    }
    return file;
}

bool MusicPlayer::readMusicFile(const std::string& name, const LoadingProgress& progress)
{
    // A name with a NUL inside would open a different, shorter name.
    if (name.empty() || name.find('\0') != std::string::npos)
        return false;
    const int file = openMusicFile(name);
    if (file < 0)
        return false;
    struct stat status { };
    // The size is a 32-bit number, as the file functions report it.
    if (fstat(file, &status) != 0 || std::uint64_t(status.st_size) > 0xFFFFFFFFull
        || fcntl(file, F_SETFL, fcntl(file, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(file);
        return false;
    }
    const std::size_t size = std::size_t(status.st_size);
    musicBytes_.assign(size, 0);
    std::size_t done = 0;
    bool failed = false;
    while (done < size) {
        const std::size_t chunk = std::min(readChunk, size - done);
        std::size_t got = 0;
        while (got < chunk) {
            const ssize_t n = ::read(file, musicBytes_.data() + done + got, chunk - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += std::size_t(n);
        }
        if (got != chunk) {
            failed = true;
            break;
        }
        done += chunk;
        if (progress)
            progress(int(std::uint64_t(done) * 100 / size));
    }
    ::close(file);
    if (failed) {
        musicBytes_ = {};
        return false;
    }
    return true;
}

void MusicPlayer::load(const std::optional<std::string>& musicTxt, const LoadingProgress& progress)
{
    musicName_ = musicTxt.value_or(std::string());
    if (!musicTxt || !readMusicFile(*musicTxt, progress))
        return;
    if (fmodModule_)
        startFmod();
    else
        startBass();
}

void MusicPlayer::startFmod()
{
    OutputDebugStringA("Moonquarry: Using FMOD for playback\r\n");
    ErrorLog* log = nullptr;
    auto report = [&](const char* call) {
        if (!log)
            log = &ErrorLog::instance();
        log->reportFmodError(call);
    };
    if (!outputOpen_) {
        if (!fmod_.SetDriver(soundDevice_))
            report("FSOUND_SetDriver");
        if (!fmod_.SetHWND(window_))
            report("FSOUND_SetHWND");
        if (!fmod_.Init(44100, 32, 0))
            report("FSOUND_Init");
        outputOpen_ = true;
    }
    fmodStream_ = fmod_.Stream_OpenFile(reinterpret_cast<const char*>(musicBytes_.data()),
        FSOUND_LOADMEMORY | FSOUND_LOOP_OFF, int(musicBytes_.size()));
    if (!fmodStream_) {
        report("FSOUND_Stream_OpenFile");
        return;
    }
    if (!fmod_.Stream_SetSynchCallback(fmodStream_, &MusicPlayer::fmodSyncReached, nullptr))
        report("FSOUND_Stream_SetSynchCallback");
    const int length = fmod_.Stream_GetLengthMs(fmodStream_);
    for (std::int64_t t = syncInterval; t < length; t += syncInterval) {
        const int point = fmod_.Stream_AddSynchPoint(fmodStream_, unsigned(t * 441 / 10), nullptr);
        if (point == -1)
            report("FSOUND_Stream_AddSynchPoint");
        else
            fmodSyncPoints_.push_back(point);
    }
    OutputDebugStringA("Moonquarry: Music loaded successfully\r\n");
}

void MusicPlayer::startBass()
{
    OutputDebugStringA("Moonquarry: Using BASS for playback\r\n");
    if (!outputOpen_) {
        if (!BASS_Init(soundDevice_, 44100, 0, window_))
            ErrorLog::instance().reportBassError("BASS_Init");
        if (!BASS_Start())
            ErrorLog::instance().reportBassError("BASS_Start");
        outputOpen_ = true;
    }
    const HSTREAM stream = BASS_StreamCreateFile(TRUE, musicBytes_.data(), 0, musicBytes_.size(), 0);
    if (!stream) {
        ErrorLog::instance().reportBassError("BASS_StreamCreateFile");
        return;
    }
    bassStream_.store(stream);
    BASS_StreamPreBuf(stream);
    OutputDebugStringA("Moonquarry: Music loaded successfully\r\n");
}

void MusicPlayer::play(int fromMs)
{
    if (!hasStream())
        return;
    if (fmodModule_) {
        if (fromMs > 0)
            fmod_.Stream_SetTime(fmodStream_, fromMs);
        fmodChannel_ = fmod_.Stream_Play(0, fmodStream_);
        if (fmodChannel_ == -1)
            ErrorLog::instance().reportFmodError("FSOUND_Stream_Play");
    } else {
        if (fromMs > 0)
            BASS_ChannelSetPosition(bassStream_.load(), musicMsToBytes(std::min(fromMs, lengthMs())));
        if (!BASS_StreamPlay(bassStream_.load(), FALSE, 0))
            ErrorLog::instance().reportBassError("BASS_StreamPlay");
    }
    started_ = true;
    syncAfter(std::min(fromMs, lengthMs()));
}

void MusicPlayer::seek(int ms)
{
    if (!hasStream() || !started_)
        return;
    ms = std::clamp(ms, 0, lengthMs());
    if (paused_) {
        // Resuming puts the music where it was left; now that is here.
        pausedPosition_ = ms;
        return;
    }
    // Music that had played to its end stands still until it is started again.
    if (fmodModule_) {
        const bool ended = position() >= lengthMs();
        fmod_.Stream_SetTime(fmodStream_, ms);
        if (ended)
            fmodChannel_ = fmod_.Stream_Play(0, fmodStream_);
    } else {
        const HSTREAM stream = bassStream_.load();
        BASS_ChannelSetPosition(stream, musicMsToBytes(ms));
        BASS_StreamPlay(stream, FALSE, 0);
    }
    syncAfter(ms);
}

void MusicPlayer::syncAfter(int ms)
{
    // FMOD's sync points stay at multiples of 5 s of the stream: the next one to be
    // reached is the first at or after the position. BASS's sync is set where asked.
    if (fmodModule_)
        setNextSync(std::max(syncInterval, (ms + syncInterval - 1) / syncInterval * syncInterval));
    else
        setNextSync(ms + syncInterval);
}

void MusicPlayer::setNextSync(int ms)
{
    nextSync_.store(ms);
    const HSTREAM stream = bassStream_.load();
    if (!stream)
        return;
    // The main thread (resume) and the sync callback may both re-arm: every sync set
    // here is removed by whoever replaces it, so none is left armed behind.
    if (const HSYNC pending = bassSync_.exchange(0))
        BASS_ChannelRemoveSync(stream, pending);
    const HSYNC sync = BASS_ChannelSetSync(
        stream, BASS_SYNC_POS, musicMsToBytes(ms), &MusicPlayer::bassSyncReached, nullptr);
    if (!sync)
        ErrorLog::instance().reportBassError("BASS_ChannelSetSync");
    if (const HSYNC replaced = bassSync_.exchange(sync))
        BASS_ChannelRemoveSync(stream, replaced);
}

void MusicPlayer::synchronise()
{
    const int expected = nextSync_.load();
    if (clockSync_)
        clockSync_(expected);
    setNextSync(expected + syncInterval);
}

void MusicPlayer::bassSyncReached(HSYNC, DWORD, DWORD, void*)
{
    if (MusicPlayer* player = theMusicPlayer())
        player->synchronise();
}

signed char MusicPlayer::fmodSyncReached(FSOUND_STREAM*, void*, int, void*)
{
    if (MusicPlayer* player = theMusicPlayer())
        player->synchronise();
    return TRUE;
}

int MusicPlayer::lengthMs() const
{
    if (fmodModule_)
        return fmodStream_ ? fmod_.Stream_GetLengthMs(fmodStream_) : 0;
    const QWORD bytes = bassStream_.load() ? BASS_StreamGetLength(bassStream_.load()) : QWORD(-1);
    return bytes == QWORD(-1) ? 0 : musicBytesToMs(bytes);
}

int MusicPlayer::position() const
{
    if (fmodModule_)
        return fmodStream_ ? fmod_.Stream_GetTime(fmodStream_) : -1;
    const HSTREAM stream = bassStream_.load();
    if (!stream)
        return -1;
    const QWORD bytes = BASS_ChannelGetPosition(stream);
    return bytes == QWORD(-1) ? -1 : musicBytesToMs(bytes);
}

void MusicPlayer::setPaused(bool pause)
{
    if (!hasStream())
        return;
    if (pause) {
        if (fmodModule_)
            fmod_.SetPaused(fmodChannel_, TRUE);
        else
            BASS_Pause();
        paused_ = true;
        pausedPosition_ = std::max(position(), 0);
        return;
    }
    if (fmodModule_) {
        fmod_.SetPaused(fmodChannel_, FALSE);
        paused_ = false;
        fmod_.Stream_SetTime(fmodStream_, pausedPosition_);
    } else {
        BASS_Start();
        paused_ = false;
        const HSTREAM stream = bassStream_.load();
        BASS_ChannelSetPosition(stream, musicMsToBytes(std::min(pausedPosition_, lengthMs())));
        BASS_StreamPlay(stream, FALSE, 0);
    }
    syncAfter(pausedPosition_);
}
