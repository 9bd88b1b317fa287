// The error log and its system report.
#include "diag/ErrorLog.h"

#include "gfx/d3dx8.h"
#include "platform/DebugOutput.h"

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Keeps a single log, created on first use, in error_log.txt. The first device error writes a
// system report made of an audio block, the adapter's identity and the device's capabilities; that
// error and later ones then add a line each. Two callbacks held in function statics supply the
// report's content, so they must be set before that first error, and they survive a reset of the
// log. Audio failures are written without the report, and when the file cannot be opened, writes
// to it do nothing.
ErrorLog::ReportSource& reportSource()
{
    static ErrorLog::ReportSource source;
    return source;
}

ErrorLog::AudioBlockWriter& audioBlockWriter()
{
    static ErrorLog::AudioBlockWriter writer;
    return writer;
}

// Declared ahead of its definition, which needs ErrorLogAccess below for the deleter.
std::unique_ptr<ErrorLog, void (*)(ErrorLog*)>& instanceHolder();

// Always eight upper-case digits, padded with zeros: 255 gives 000000FF.
std::string hex(DWORD value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// Creates or truncates the log, but only as a regular file of its own: a symbolic link
// in its place is not followed (its target would be truncated), and a FIFO or a
// device is left alone (opening a FIFO without a reader would wait for ever). -1
// when the file cannot be had.
int openLogFile(const char* name)
{
    // O_TRUNC is left out on purpose: nothing may be cut until fstat has shown what was opened.
    // O_NONBLOCK makes opening a FIFO without a reader fail at once.
    const int file = ::open(name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (file < 0)
        return -1;
    struct stat status { };
    // The order matters: the type is checked before the truncation, and non-blocking mode, needed
    // only for the open, is cleared last. If any step fails the descriptor is closed.
    if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode) || ftruncate(file, 0) != 0
        || fcntl(file, F_SETFL, fcntl(file, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(file);
        return -1;
    }
    return file;
}

// %G keeps six significant digits and turns to an exponent for large values: 8192 stays 8192,
// while ten billion becomes 1E+10.
std::string real(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%G", value);
    return text;
}

}

struct ErrorLogAccess {
    static ErrorLog* create() { return new ErrorLog(); }
    static void destroy(ErrorLog* log) { delete log; }
};

namespace {
std::unique_ptr<ErrorLog, void (*)(ErrorLog*)>& instanceHolder()
{
    // Starts empty and is destroyed at normal program exit, which closes the file through the
    // log's destructor.
    static std::unique_ptr<ErrorLog, void (*)(ErrorLog*)> holder(nullptr, &ErrorLogAccess::destroy);
    return holder;
}
}

ErrorLog::ErrorLog()
{
    file_ = openLogFile("error_log.txt");
}

ErrorLog::~ErrorLog()
{
    close();
}

// Creating a log truncates the file, so the first call after resetForTests starts it afresh.
ErrorLog& ErrorLog::instance()
{
    auto& holder = instanceHolder();
    if (!holder)
        holder.reset(ErrorLogAccess::create());
    return *holder;
}

void ErrorLog::resetForTests()
{
    instanceHolder().reset();
}

void ErrorLog::close()
{
    if (file_ >= 0) {
        ::close(file_);
        // Marks the file as gone, so a second close, such as the destructor's, does nothing and
        // later writes are dropped.
        file_ = -1;
    }
}

void ErrorLog::setReportSource(ReportSource source)
{
    reportSource() = std::move(source);
}

void ErrorLog::setAudioBlockWriter(AudioBlockWriter writer)
{
    audioBlockWriter() = std::move(writer);
}

void ErrorLog::write(const std::string& text)
{
    if (file_ >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(file_, text.data(), text.size());
    }
}

// The line has to bring its own line ending, as none is added here.
void ErrorLog::writeLine(const std::string& line)
{
    // A failure the demo survives is shown on the terminal too, with or without --verbose.
    writeNotice(line);
    write(line);
}

std::string ErrorLog::adapterBlock(const D3DADAPTER_IDENTIFIER8& id)
{
    // The 64-bit version holds four 16-bit parts, highest first: 0x0006000E000A1234 is printed as
    // 6, E, A and 1234, each padded to eight digits. The unsigned cast keeps the shift from
    // copying a sign bit.
    const DWORD high = DWORD(std::uint64_t(id.DriverVersion.QuadPart) >> 32);
    const DWORD low = DWORD(std::uint64_t(id.DriverVersion.QuadPart));
    std::string text = "D3DADAPTER_IDENTIFIER8\r\n   Driver                    ";
    text += id.Driver;
    text += "\r\n   Description               ";
    text += id.Description;
    text += "\r\n   DriverVersion.Product     " + hex(high >> 16);
    text += "\r\n   DriverVersion.Version     " + hex(high & 0xFFFF);
    text += "\r\n   DriverVersion.SubVersion  " + hex(low >> 16);
    text += "\r\n   DriverVersion.Build       " + hex(low & 0xFFFF);
    text += "\r\n   VendorId                  " + hex(id.VendorId);
    text += "\r\n   DeviceId                  " + hex(id.DeviceId);
    text += "\r\n   SubSysId                  " + hex(id.SubSysId);
    text += "\r\n   Revision                  " + hex(id.Revision);
    text += "\r\n\r\n";
    return text;
}

std::string ErrorLog::capsBlock(const D3DCAPS8& c)
{
    std::string text = "D3DCAPS8";
    auto field = [&](const char* name, const std::string& value) {
        char label[40];
        // Names are padded to 26 columns so that the values line up. The buffer takes names of up
        // to 34 characters; a longer one would be cut.
        std::snprintf(label, sizeof label, "\r\n   %-26s", name);
        text += label;
        text += value;
    };
// The member's name serves as both label and value, so the two cannot drift apart. The cast lets
// enumerations and signed members print as plain 32-bit patterns.
#define MQ_HEX(member) field(#member, hex(DWORD(c.member)))
#define MQ_REAL(member) field(#member, real(c.member))
    MQ_HEX(DeviceType);
    MQ_HEX(AdapterOrdinal);
    MQ_HEX(Caps);
    MQ_HEX(Caps2);
    MQ_HEX(Caps3);
    MQ_HEX(PresentationIntervals);
    MQ_HEX(CursorCaps);
    MQ_HEX(DevCaps);
    MQ_HEX(PrimitiveMiscCaps);
    MQ_HEX(RasterCaps);
    MQ_HEX(ZCmpCaps);
    MQ_HEX(SrcBlendCaps);
    MQ_HEX(DestBlendCaps);
    MQ_HEX(AlphaCmpCaps);
    MQ_HEX(ShadeCaps);
    MQ_HEX(TextureCaps);
    MQ_HEX(TextureFilterCaps);
    MQ_HEX(CubeTextureFilterCaps);
    MQ_HEX(VolumeTextureFilterCaps);
    MQ_HEX(TextureAddressCaps);
    MQ_HEX(VolumeTextureAddressCaps);
    MQ_HEX(LineCaps);
    MQ_HEX(MaxTextureWidth);
    MQ_HEX(MaxTextureHeight);
    MQ_HEX(MaxVolumeExtent);
    MQ_HEX(MaxTextureRepeat);
    MQ_HEX(MaxTextureAspectRatio);
    MQ_HEX(MaxAnisotropy);
    MQ_REAL(MaxVertexW);
    MQ_REAL(GuardBandLeft);
    MQ_REAL(GuardBandTop);
    MQ_REAL(GuardBandRight);
    MQ_REAL(GuardBandBottom);
    MQ_REAL(ExtentsAdjust);
    MQ_HEX(StencilCaps);
    MQ_HEX(FVFCaps);
    MQ_HEX(TextureOpCaps);
    MQ_HEX(MaxTextureBlendStages);
    MQ_HEX(MaxSimultaneousTextures);
    MQ_HEX(VertexProcessingCaps);
    MQ_HEX(MaxActiveLights);
    MQ_HEX(MaxUserClipPlanes);
    MQ_HEX(MaxVertexBlendMatrices);
    MQ_HEX(MaxVertexBlendMatrixIndex);
    MQ_REAL(MaxPointSize);
    MQ_HEX(MaxPrimitiveCount);
    MQ_HEX(MaxVertexIndex);
    MQ_HEX(MaxStreams);
    MQ_HEX(MaxStreamStride);
    MQ_HEX(VertexShaderVersion);
    MQ_HEX(MaxVertexShaderConst);
    MQ_HEX(PixelShaderVersion);
    MQ_REAL(MaxPixelShaderValue);
#undef MQ_HEX
#undef MQ_REAL
    text += "\r\n\r\n";
    return text;
}

bool ErrorLog::begin()
{
    if (file_ < 0)
        return false;
    if (!reportWritten_) {
        // Set before the callbacks run: if one of them reports a device error itself, begin does
        // not start a second report inside the first.
        reportWritten_ = true;
        std::string report;
        if (audioBlockWriter())
            audioBlockWriter()(report);
        // Zeroed so that the report has all its fields, with zeros for the numbers, even when no
        // source is set.
        D3DADAPTER_IDENTIFIER8 identifier {};
        D3DCAPS8 caps {};
        if (reportSource())
            reportSource()(identifier, caps);
        report += adapterBlock(identifier);
        report += capsBlock(caps);
        write(report);
    }
    return true;
}

void ErrorLog::reportDeviceError(const char* callName, HRESULT hr)
{
    if (!begin())
        return;
    // Starts empty so that the line stays well formed if no text is filled in.
    char name[256] = "";
    D3DXGetErrorString(hr, name, sizeof name);
    writeLine(std::string(callName) + " failed with error " + name + "\r\n");
}

bool ErrorLog::reportIfFailed(HRESULT hr, const char* callName)
{
    // Anything but D3D_OK counts as a failure, including other success codes such as S_FALSE.
    if (hr == D3D_OK)
        return false;
    reportDeviceError(callName, hr);
    return true;
}

// Skips begin, so an audio failure does not set off the system report. Code 23 from BASS_Init
// gives "BASS_Init failed with error 23"; code 0 means success and writes nothing.
void ErrorLog::reportAudioCode(const char* callName, int code)
{
    if (code == 0)
        return;
    char text[32];
    std::snprintf(text, sizeof text, "%i\r\n", code);
    writeLine(std::string(callName) + " failed with error " + text);
}
