// The BASS audio calls the music player makes, implemented in process on our mixer
// (our decoders, SDL2 output). Declared here from the documented BASS interface.
//
// Devices: 0 "Default" (the system's default output), 1 "No sound" (streams exist but
// nothing plays and positions stand still), 2 and up the outputs SDL lists, in its
// order. BASS_Init accepts -1 as the default device too. All positions are bytes of
// 44.1 kHz 16-bit stereo (176400 bytes per second), whatever the file's own format.
//
// Every call that fails sets the calling thread's error code (BASS_ErrorGetCode):
//   BASS_OK             0  no error
//   BASS_ERROR_MEM      1  no room for another stream or sync
//   BASS_ERROR_FILEOPEN 2  the file could not be opened
//   BASS_ERROR_DRIVER   3  no audio driver: SDL's audio could not start
//   BASS_ERROR_HANDLE   5  the stream or sync handle is not valid
//   BASS_ERROR_POSITION 7  the position is not valid or cannot be reached
//   BASS_ERROR_INIT     8  BASS_Init has not succeeded
//   BASS_ERROR_ALREADY 14  BASS_Init was already called
//   BASS_ERROR_ILLTYPE 19  a sync type other than BASS_SYNC_POS
//   BASS_ERROR_ILLPARAM 20 a parameter is not valid (null memory, unsupported flags)
//   BASS_ERROR_DEVICE  23  no device of that number
//   BASS_ERROR_FILEFORM 41 the data is no audio format the decoder knows
//   BASS_ERROR_UNKNOWN -1  the device exists but could not be opened
#pragma once

#include "platform/Win32Types.h"

using QWORD = std::uint64_t;
using HSTREAM = DWORD;
using HSYNC = DWORD;

constexpr int BASS_OK = 0;
constexpr int BASS_ERROR_MEM = 1;
constexpr int BASS_ERROR_FILEOPEN = 2;
constexpr int BASS_ERROR_DRIVER = 3;
constexpr int BASS_ERROR_HANDLE = 5;
constexpr int BASS_ERROR_POSITION = 7;
constexpr int BASS_ERROR_INIT = 8;
constexpr int BASS_ERROR_ALREADY = 14;
constexpr int BASS_ERROR_ILLTYPE = 19;
constexpr int BASS_ERROR_ILLPARAM = 20;
constexpr int BASS_ERROR_DEVICE = 23;
constexpr int BASS_ERROR_FILEFORM = 41;
constexpr int BASS_ERROR_UNKNOWN = -1;

// A sync when the playing position reaches the byte position given to BASS_ChannelSetSync.
constexpr DWORD BASS_SYNC_POS = 0;

// Called on the output thread: the sync, the channel, extra data (0) and the user value.
using SYNCPROC = void(HSYNC handle, DWORD channel, DWORD data, void* user);

// The description of a device, or null past the last one. Valid for the whole run.
const char* BASS_GetDeviceDescription(int device);
// Opens the device (rate 44100; flags must be 0; the window is not needed). Output
// starts stopped: BASS_Start runs it.
BOOL BASS_Init(int device, DWORD freq, DWORD flags, HWND win);
BOOL BASS_Start();
// Stops the output (every channel's position stands still) until BASS_Start.
BOOL BASS_Pause();
BOOL BASS_Stop();
// Frees every stream and closes the device.
BOOL BASS_Free();

// A stream from memory (mem TRUE; the memory must outlive the stream) or from a file
// (mem FALSE, file is its name). length 0 with a file means to its end.
HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags);
// Decoding happens as the stream plays; this only checks the handle.
BOOL BASS_StreamPreBuf(HSTREAM handle);
// Starts the stream; flush TRUE starts it from the beginning.
BOOL BASS_StreamPlay(HSTREAM handle, BOOL flush, DWORD flags);
BOOL BASS_StreamFree(HSTREAM handle);
// The stream's length in bytes; (QWORD)-1 on failure.
QWORD BASS_StreamGetLength(HSTREAM handle);
// Halts the stream; a later BASS_StreamPlay continues where it stood.
BOOL BASS_ChannelStop(DWORD handle);
// The position that has been handed to the output, in bytes; (QWORD)-1 on failure.
QWORD BASS_ChannelGetPosition(DWORD handle);
BOOL BASS_ChannelSetPosition(DWORD handle, QWORD pos);
// A position sync (type BASS_SYNC_POS, param a byte position). 0 on failure.
HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC* proc, void* user);
BOOL BASS_ChannelRemoveSync(DWORD handle, HSYNC sync);

int BASS_ErrorGetCode();
// Low word 2, high word 0: the interface level of BASS 2.0 that these calls follow.
DWORD BASS_GetVersion();
