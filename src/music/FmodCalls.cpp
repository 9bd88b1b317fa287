// Looking the FMOD calls up by name.
#include "music/FmodCalls.h"

#include <type_traits>

const char* FmodCalls::resolve(HMODULE module)
{
    const char* missing = nullptr;
    auto find = [&](auto& entry, const char* name) {
        if (missing)
            return;
        entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(GetProcAddress(module, name));
        if (!entry)
            missing = name;
    };
    find(SetOutput, "FSOUND_SetOutput");
    find(GetNumDrivers, "FSOUND_GetNumDrivers");
    find(GetDriverName, "FSOUND_GetDriverName");
    find(SetDriver, "FSOUND_SetDriver");
    find(SetHWND, "FSOUND_SetHWND");
    find(Init, "FSOUND_Init");
    find(Close, "FSOUND_Close");
    find(Stream_OpenFile, "FSOUND_Stream_OpenFile");
    find(Stream_Close, "FSOUND_Stream_Close");
    find(Stream_Play, "FSOUND_Stream_Play");
    find(Stream_Stop, "FSOUND_Stream_Stop");
    find(Stream_SetTime, "FSOUND_Stream_SetTime");
    find(Stream_GetTime, "FSOUND_Stream_GetTime");
    find(Stream_SetSynchCallback, "FSOUND_Stream_SetSynchCallback");
    find(Stream_AddSynchPoint, "FSOUND_Stream_AddSynchPoint");
    find(Stream_DeleteSynchPoint, "FSOUND_Stream_DeleteSynchPoint");
    find(SetPaused, "FSOUND_SetPaused");
    find(Stream_GetLengthMs, "FSOUND_Stream_GetLengthMs");
    if (missing)
        *this = {};
    return missing;
}
