// The audio parts of the error log: the BASS and FMOD reporters and the audio block
// of the system report.
#include "diag/ErrorLogAudio.h"

#include "audio/bass.h"
#include "audio/fmod/fmod.h"
#include "diag/ErrorLog.h"
#include "music/MusicPlayer.h"
#include "platform/Module.h"

#include <cstdio>

namespace {

std::string real(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%G", value);
    return text;
}

} // namespace

void writeAudioBlock(std::string& out)
{
    const MusicPlayer* player = theMusicPlayer();
    if (player && player->usingFmod())
        return;
    const DWORD version = BASS_GetVersion();
    out += "BASS version                 ";
    out += real(double(version & 0xFFFF));
    out += ".";
    out += real(double(version >> 16));
    out += "\r\nSelected sound device        ";
    if (const char* device = BASS_GetDeviceDescription(player ? player->soundDevice() : -1))
        out += device;
    out += "\r\n\r\n";
}

void ErrorLog::reportBassError(const char* callName)
{
    // Read before the system report: its BASS calls set the error code anew, which would
    // lose the first failure of the run.
    const int code = BASS_ErrorGetCode();
    if (!begin())
        return;
    reportAudioCode(callName, code);
}

void ErrorLog::reportFmodError(const char* callName)
{
    const MusicPlayer* player = theMusicPlayer();
    const auto getError = reinterpret_cast<FSOUND_GetError_t>(
        GetProcAddress(player ? player->fmodModule() : nullptr, "FSOUND_GetError"));
    const int code = getError ? getError() : 0;
    if (!begin())
        return;
    if (getError)
        reportAudioCode(callName, code);
}
