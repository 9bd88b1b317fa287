// The Windows base types, constants and messages that the system's code and the
// Direct3D 8 declarations use, declared for Linux from the public documentation.
#pragma once

#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using INT = std::int32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using BOOL = std::int32_t;
using FLOAT = float;
using HRESULT = std::int32_t;
using LPCSTR = const char*;
using LPSTR = char*;
using LPVOID = void*;
using LPCVOID = const void*;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using ULONGLONG = std::uint64_t;
using LONGLONG = std::int64_t;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// A window: the platform layer's window object (src/platform/Window.h).
struct HWND__;
using HWND = HWND__*;
// A loaded module (dlopen handle).
using HMODULE = void*;
using HANDLE = void*;
using HDC = void*;
using HMONITOR = void*;

struct RECT {
    LONG left, top, right, bottom;
};
struct POINT {
    LONG x, y;
};

// Both members share the same eight bytes. On a little-endian machine LowPart is the low half of
// QuadPart, so a QuadPart of 0x100000002 reads as LowPart 2 and HighPart 1.
union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
// The cast keeps the bit pattern and turns the top bit into the sign: 0x80004005 becomes
// -2147467259. SUCCEEDED and FAILED rely on that, since they look at nothing but the sign.
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);

// S_FALSE is 1 and so counts as success; code that must tell it from S_OK has to compare the value
// itself.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

constexpr DWORD MAKEFOURCC(char a, char b, char c, char d)
{
    // The first character lands in the lowest byte: 'D', 'X', 'T', '1' gives 0x31545844. Each char
    // passes through BYTE first because a negative char widened directly to DWORD would set all
    // the higher bytes too.
    return DWORD(BYTE(a)) | (DWORD(BYTE(b)) << 8) | (DWORD(BYTE(c)) << 16) | (DWORD(BYTE(d)) << 24);
}

// Window messages the window procedure and the main loop handle.
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;

constexpr WPARAM SC_CLOSE = 0xF060;
// Key codes travel in a message's wParam. None of them is 0, which leaves 0 free to mean a key
// without a code.
constexpr WPARAM VK_ESCAPE = 0x1B;
constexpr WPARAM VK_PAUSE = 0x13;
constexpr WPARAM VK_SPACE = 0x20;
constexpr WPARAM VK_HOME = 0x24;
constexpr WPARAM VK_LEFT = 0x25;
constexpr WPARAM VK_RIGHT = 0x27;
constexpr WPARAM VK_F1 = 0x70;

// Message box flags.
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_SYSTEMMODAL = 0x00001000;
