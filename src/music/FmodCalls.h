// The FMOD calls the music player makes, looked up by name in a loaded module.
#pragma once

#include "audio/fmod/fmod.h"
#include "platform/Module.h"

struct FmodCalls {
    FSOUND_SetOutput_t SetOutput = nullptr;
    FSOUND_GetNumDrivers_t GetNumDrivers = nullptr;
    FSOUND_GetDriverName_t GetDriverName = nullptr;
    FSOUND_SetDriver_t SetDriver = nullptr;
    FSOUND_SetHWND_t SetHWND = nullptr;
    FSOUND_Init_t Init = nullptr;
    FSOUND_Close_t Close = nullptr;
    FSOUND_Stream_OpenFile_t Stream_OpenFile = nullptr;
    FSOUND_Stream_Close_t Stream_Close = nullptr;
    FSOUND_Stream_Play_t Stream_Play = nullptr;
    FSOUND_Stream_Stop_t Stream_Stop = nullptr;
    FSOUND_Stream_SetTime_t Stream_SetTime = nullptr;
    FSOUND_Stream_GetTime_t Stream_GetTime = nullptr;
    FSOUND_Stream_SetSynchCallback_t Stream_SetSynchCallback = nullptr;
    FSOUND_Stream_AddSynchPoint_t Stream_AddSynchPoint = nullptr;
    FSOUND_Stream_DeleteSynchPoint_t Stream_DeleteSynchPoint = nullptr;
    FSOUND_SetPaused_t SetPaused = nullptr;
    FSOUND_Stream_GetLengthMs_t Stream_GetLengthMs = nullptr;

    // Looks every call up; on the first one missing, clears them all and returns its
    // name (nullptr when every call was found).
    const char* resolve(HMODULE module);
};
