// The C interface of the UnRAR library (libunrar), declared from its documented
// API since no header ships with it. Layouts follow the library's ABI on Linux
// (wchar_t is 4 bytes, LPARAM is pointer-sized, no calling-convention decoration).
#pragma once

#include <cstdint>

namespace unrar {

using LPARAM = long;
using UNRARCALLBACK = int (*)(unsigned int msg, LPARAM userData, LPARAM p1, LPARAM p2);

// Declares the constants, structures and entry points for calling UnRAR from C++. A caller fills
// RAROpenArchiveDataEx and passes it to RAROpenArchiveEx, which returns the handle the other
// archive calls take. RARReadHeaderEx and RARProcessFile then alternate, one entry at a time,
// until the header call returns ERAR_END_ARCHIVE. RARCloseArchive releases the handle.
constexpr int ERAR_SUCCESS = 0;
constexpr int ERAR_END_ARCHIVE = 10;
constexpr int ERAR_NO_MEMORY = 11;
constexpr int ERAR_BAD_DATA = 12;
constexpr int ERAR_BAD_ARCHIVE = 13;
constexpr int ERAR_UNKNOWN_FORMAT = 14;
constexpr int ERAR_EOPEN = 15;
constexpr int ERAR_ECREATE = 16;
constexpr int ERAR_ECLOSE = 17;
constexpr int ERAR_EREAD = 18;
constexpr int ERAR_EWRITE = 19;
constexpr int ERAR_SMALL_BUF = 20;
constexpr int ERAR_UNKNOWN = 21;
constexpr int ERAR_MISSING_PASSWORD = 22;

constexpr unsigned RAR_OM_LIST = 0;
constexpr unsigned RAR_OM_EXTRACT = 1;

constexpr int RAR_SKIP = 0;
constexpr int RAR_TEST = 1;
constexpr int RAR_EXTRACT = 2;

constexpr unsigned UCM_CHANGEVOLUME = 0;
constexpr unsigned UCM_PROCESSDATA = 1;
constexpr unsigned UCM_NEEDPASSWORD = 2;

// The library reads and writes this memory directly, so the order and width of the fields must not
// change. Zero the whole structure before filling it, Reserved included.
struct RAROpenArchiveDataEx {
    char* ArcName;
    wchar_t* ArcNameW;
    unsigned int OpenMode;
    unsigned int OpenResult;
    char* CmtBuf;
    unsigned int CmtBufSize;
    unsigned int CmtSize;
    unsigned int CmtState;
    unsigned int Flags;
    UNRARCALLBACK Callback;
    LPARAM UserData;
    unsigned int OpFlags;
    wchar_t* CmtBufW;
    unsigned int Reserved[25];
};

struct RARHeaderDataEx {
    char ArcName[1024];
    wchar_t ArcNameW[1024];
    char FileName[1024];
    wchar_t FileNameW[1024];
    unsigned int Flags;
    // Sizes come as two 32-bit halves, the high one counting units of 4 GiB: UnpSizeHigh 1 with
    // UnpSize 5 means 4294967301 bytes.
    unsigned int PackSize;
    unsigned int PackSizeHigh;
    unsigned int UnpSize;
    unsigned int UnpSizeHigh;
    unsigned int HostOS;
    unsigned int FileCRC;
    unsigned int FileTime;
    unsigned int UnpVer;
    unsigned int Method;
    unsigned int FileAttr;
    char* CmtBuf;
    unsigned int CmtBufSize;
    unsigned int CmtSize;
    unsigned int CmtState;
    unsigned int DictSize;
    unsigned int HashType;
    char Hash[32];
    unsigned int RedirType;
    wchar_t* RedirName;
    unsigned int RedirNameSize;
    unsigned int DirTarget;
    unsigned int MtimeLow;
    unsigned int MtimeHigh;
    unsigned int CtimeLow;
    unsigned int CtimeHigh;
    unsigned int AtimeLow;
    unsigned int AtimeHigh;
    unsigned int Reserved[988];
};

} // namespace unrar

extern "C" {
void* RAROpenArchiveEx(unrar::RAROpenArchiveDataEx* archiveData);
int RARCloseArchive(void* archive);
int RARReadHeaderEx(void* archive, unrar::RARHeaderDataEx* headerData);
// Moves past the entry whose header was just read, even with RAR_SKIP, so it has to be called
// before the next header can be read.
int RARProcessFile(void* archive, int operation, char* destPath, char* destName);
int RARProcessFileW(void* archive, int operation, wchar_t* destPath, wchar_t* destName);
void RARSetCallback(void* archive, unrar::UNRARCALLBACK callback, unrar::LPARAM userData);
int RARGetDllVersion();
}
