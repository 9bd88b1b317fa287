// The FMOD 3 calls the music player makes, as exported (undecorated C names) by our own
// module libfmod-3.75.so, declared here from the documented FMOD 3 interface. The player
// loads the module at run time and resolves these names; the function pointer types
// below are what it resolves them to.
//
// Drivers: 0 "Default" (the system's default output), then the outputs SDL lists.
// Output types: FSOUND_OUTPUT_NOSOUND plays nothing (streams stand still); every other
// type plays through SDL. Sync point offsets and the mixing rate are in 44.1 kHz samples.
//
// Error codes (FSOUND_GetError, the last failure of the calling thread):
//   FMOD_ERR_NONE           0  no error
//   FMOD_ERR_BUSY           1  the call is not allowed after FSOUND_Init
//   FMOD_ERR_UNINITIALIZED  2  FSOUND_Init has not succeeded
//   FMOD_ERR_INIT           3  the output could not be opened
//   FMOD_ERR_PLAY           5  the stream could not start
//   FMOD_ERR_FILE_NOTFOUND  9  the file could not be opened
//   FMOD_ERR_FILE_FORMAT   10  the data is no audio format the decoder knows
//   FMOD_ERR_MEMORY        12  no room for another stream or sync point
//   FMOD_ERR_INVALID_PARAM 14  a parameter (stream, channel, driver, id) is not valid
#pragma once

#include "platform/Win32Types.h"

struct FSOUND_STREAM;

constexpr int FMOD_ERR_NONE = 0;
constexpr int FMOD_ERR_BUSY = 1;
constexpr int FMOD_ERR_UNINITIALIZED = 2;
constexpr int FMOD_ERR_INIT = 3;
constexpr int FMOD_ERR_PLAY = 5;
constexpr int FMOD_ERR_FILE_NOTFOUND = 9;
constexpr int FMOD_ERR_FILE_FORMAT = 10;
constexpr int FMOD_ERR_MEMORY = 12;
constexpr int FMOD_ERR_INVALID_PARAM = 14;

constexpr int FSOUND_OUTPUT_NOSOUND = 0;
constexpr int FSOUND_OUTPUT_DSOUND = 2;

// Stream modes: no looping; the "file name" is the memory itself and the length its size.
constexpr unsigned int FSOUND_LOOP_OFF = 0x00000001;
constexpr unsigned int FSOUND_LOADMEMORY = 0x00008000;

// Pick any free channel in FSOUND_Stream_Play.
constexpr int FSOUND_FREE = -1;

// Called on the output thread when a sync point is passed: the stream, the point's name
// (may be null), its offset in samples, and the value given to FSOUND_Stream_SetSynchCallback.
using FSOUND_STREAMCALLBACK = signed char (*)(FSOUND_STREAM* stream, void* buffer, int length, void* userdata);

extern "C" {
using FSOUND_SetOutput_t = signed char (*)(int outputType);
using FSOUND_GetNumDrivers_t = int (*)();
using FSOUND_GetDriverName_t = const char* (*)(int driver);
using FSOUND_SetDriver_t = signed char (*)(int driver);
using FSOUND_SetHWND_t = signed char (*)(void* window);
using FSOUND_Init_t = signed char (*)(int mixRate, int maxSoftwareChannels, unsigned int flags);
using FSOUND_Close_t = void (*)();
using FSOUND_Stream_OpenFile_t = FSOUND_STREAM* (*)(const char* nameOrData, unsigned int mode, int length);
using FSOUND_Stream_Close_t = signed char (*)(FSOUND_STREAM* stream);
// Returns the channel, or -1.
using FSOUND_Stream_Play_t = int (*)(int channel, FSOUND_STREAM* stream);
using FSOUND_Stream_Stop_t = signed char (*)(FSOUND_STREAM* stream);
using FSOUND_Stream_SetTime_t = signed char (*)(FSOUND_STREAM* stream, int ms);
using FSOUND_Stream_GetTime_t = int (*)(FSOUND_STREAM* stream);
using FSOUND_Stream_SetSynchCallback_t = signed char (*)(FSOUND_STREAM* stream, FSOUND_STREAMCALLBACK callback, void* userdata);
// Returns the point's identifier, or -1.
using FSOUND_Stream_AddSynchPoint_t = int (*)(FSOUND_STREAM* stream, unsigned int pcmOffset, const char* name);
using FSOUND_Stream_DeleteSynchPoint_t = signed char (*)(FSOUND_STREAM* stream, int point);
using FSOUND_SetPaused_t = signed char (*)(int channel, signed char paused);
using FSOUND_Stream_GetLengthMs_t = int (*)(FSOUND_STREAM* stream);
using FSOUND_GetError_t = int (*)();

// For tests of the module: open manual outputs instead of devices, and pull frames from them.
using moonquarryAudioSetManualOutput_t = void (*)(int manual);
using moonquarryAudioRenderManual_t = int (*)(short* out, int frames);
}
