// The error log: failures of device and audio calls that the demo survives go to
// error_log.txt in the current directory (created by the first failure of a run,
// after a report of the audio library, the graphics adapter and its capabilities)
// and to the debug output.
#pragma once

#include "gfx/d3d8.h"

#include <functional>
#include <string>

class ErrorLog {
public:
    // The first call creates (truncates) error_log.txt.
    static ErrorLog& instance();

    void reportDeviceError(const char* callName, HRESULT hr);
    // False when hr is D3D_OK; otherwise reports it and returns true.
    bool reportIfFailed(HRESULT hr, const char* callName);
    // Audio failures; the codes come from the audio libraries (defined by the music subsystem).
    void reportBassError(const char* callName);
    void reportFmodError(const char* callName);

    // Where the system report finds the adapter identifier and the capabilities: the
    // display tells it once it has chosen its adapter (none: empty blocks).
    using ReportSource = std::function<void(D3DADAPTER_IDENTIFIER8&, D3DCAPS8&)>;
    static void setReportSource(ReportSource source);
    // Writes the audio block of the system report (nothing when FMOD plays the music).
    using AudioBlockWriter = std::function<void(std::string&)>;
    static void setAudioBlockWriter(AudioBlockWriter writer);

    // Builds the adapter and capabilities blocks, each closed by "\r\n\r\n".
    static std::string adapterBlock(const D3DADAPTER_IDENTIFIER8& identifier);
    static std::string capsBlock(const D3DCAPS8& caps);

    // Closes the file; later reports do nothing.
    void close();
    // For tests: forget the instance's file so that the next instance() creates it again.
    static void resetForTests();

    ErrorLog(const ErrorLog&) = delete;
    ErrorLog& operator=(const ErrorLog&) = delete;

private:
    friend struct ErrorLogAccess;
    ErrorLog();
    ~ErrorLog();
    // Writes the system report once; false when the file is not open.
    bool begin();
    void writeLine(const std::string& line);
    void write(const std::string& text);
    void reportAudioCode(const char* callName, int code);

    int file_ = -1;
    bool reportWritten_ = false;
};
