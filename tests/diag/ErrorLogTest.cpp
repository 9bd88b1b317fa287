// The error log: created by the first failure, the system report byte for byte,
// one line per failure.
#include "diag/ErrorLog.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

// Runs the error log in a temporary folder of its own with a made-up adapter, then reads
// error_log.txt back and compares it byte for byte. The fixture supplies the adapter data through
// a report source and resets the log around each test, because ErrorLog::instance() is shared by
// the whole process. Within a test the first reported failure creates the file and writes the
// system report, and later failures add one line each. The last tests put a folder, a link or a
// FIFO under the log's name and check that it is still there afterwards.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // A missing or empty file gives an empty string: nothing is inserted, which only sets the fail
    // bit on text.
    text << in.rdbuf();
    return text.str();
}

// The order in SetUp matters: the working folder changes before any failure is reported, since the
// tests find the log under a relative name. Each test starts with zeroed capabilities and fills in
// just the members it checks.
class ErrorLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous = std::filesystem::current_path();
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        folder = std::filesystem::temp_directory_path() / ("mq-errorlog-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
        ErrorLog::resetForTests();
        ErrorLog::setAudioBlockWriter(nullptr);
        // The lambda reads the fixture's members when the log calls it, so values set after this
        // point still reach the report. It holds this, so TearDown has to take it out before the
        // fixture is destroyed.
        ErrorLog::setReportSource([this](D3DADAPTER_IDENTIFIER8& id, D3DCAPS8& caps) {
            id = identifier;
            caps = capabilities;
        });
        std::snprintf(identifier.Driver, sizeof identifier.Driver, "nv4_disp.dll");
        // Four 16-bit parts packed from the top down; the report prints each on its own line in
        // hexadecimal, so 4523 appears as 000011AB.
        std::snprintf(identifier.Description, sizeof identifier.Description, "Test Adapter");
        // 6.14.10.4523
        identifier.DriverVersion.QuadPart = (LONGLONG(6) << 48) | (LONGLONG(14) << 32) | (LONGLONG(10) << 16) | 4523;
        identifier.VendorId = 0x10DE;
        identifier.DeviceId = 0x0281;
        identifier.SubSysId = 0;
        identifier.Revision = 0xA2;
    }
    void TearDown() override
    {
        ErrorLog::resetForTests();
        ErrorLog::setReportSource(nullptr);
        // Step out of the folder before it is removed, so that the process is not left in a
        // working folder that no longer exists.
        std::filesystem::current_path(previous);
        std::filesystem::remove_all(folder);
    }

    std::filesystem::path previous, folder;
    D3DADAPTER_IDENTIFIER8 identifier {};
    D3DCAPS8 capabilities {};
};

const char* const adapterReport = "D3DADAPTER_IDENTIFIER8\r\n"
                                  "   Driver                    nv4_disp.dll\r\n"
                                  "   Description               Test Adapter\r\n"
                                  "   DriverVersion.Product     00000006\r\n"
                                  "   DriverVersion.Version     0000000E\r\n"
                                  "   DriverVersion.SubVersion  0000000A\r\n"
                                  "   DriverVersion.Build       000011AB\r\n"
                                  "   VendorId                  000010DE\r\n"
                                  "   DeviceId                  00000281\r\n"
                                  "   SubSysId                  00000000\r\n"
                                  "   Revision                  000000A2\r\n"
                                  "\r\n";

}

TEST_F(ErrorLogTest, FirstFailureWritesTheReportThenOneLinePerFailure)
{
    // The temporary stream closes at the end of this statement, so the old text is on disk before
    // the log opens the file. The report must then stand at offset 0, which shows that the old
    // text was replaced and not appended to.
    std::ofstream("error_log.txt") << "from an earlier run";
    ErrorLog::instance().reportDeviceError("CreateTexture", D3DERR_OUTOFVIDEOMEMORY);
    ErrorLog::instance().reportDeviceError("SetRenderTarget", D3DERR_INVALIDCALL);
    // Read before the log is reset, so both lines must have reached the file by the time the
    // reporting calls return.
    const std::string text = readFile("error_log.txt");
    // Searching backwards from offset 0 can match only there: this asks whether the text starts
    // with the report.
    ASSERT_EQ(text.rfind(adapterReport, 0), 0u) << text;
    const std::string lines = "CreateTexture failed with error D3DERR_OUTOFVIDEOMEMORY\r\n"
                              "SetRenderTarget failed with error D3DERR_INVALIDCALL\r\n";
    ASSERT_GE(text.size(), lines.size());
    EXPECT_EQ(text.substr(text.size() - lines.size()), lines);
    // The first and the last place of the heading are the same, so the second failure did not
    // repeat the block.
    EXPECT_EQ(text.find("D3DCAPS8"), text.rfind("D3DCAPS8"));
}

TEST_F(ErrorLogTest, CapsBlockListsEveryMemberInOrderWithItsFormat)
{
    capabilities.DeviceType = D3DDEVTYPE_HAL;
    // Integer members print as eight hexadecimal digits, 4096 as 00001000; float members print in
    // short decimal form, 1e10 as 1E+10.
    capabilities.MaxTextureWidth = 4096;
    capabilities.MaxVertexW = 1e10f;
    capabilities.GuardBandLeft = -2048.0f;
    capabilities.MaxPointSize = 64.0f;
    capabilities.MaxPixelShaderValue = 1.0f;
    const std::string block = ErrorLog::capsBlock(capabilities);
    EXPECT_EQ(block.rfind("D3DCAPS8\r\n   DeviceType                00000001\r\n   AdapterOrdinal            00000000\r\n", 0), 0u);
    EXPECT_NE(block.find("\r\n   MaxTextureWidth           00001000\r\n"), std::string::npos);
    EXPECT_NE(block.find("\r\n   MaxVertexW                1E+10\r\n"), std::string::npos);
    EXPECT_NE(block.find("\r\n   GuardBandLeft             -2048\r\n"), std::string::npos);
    EXPECT_NE(block.find("\r\n   MaxPointSize              64\r\n"), std::string::npos);
    const std::string last = "\r\n   MaxPixelShaderValue       1\r\n\r\n";
    EXPECT_EQ(block.substr(block.size() - last.size()), last);
    // 53 members: 53 labels, each on its own line after the heading.
    std::size_t labels = 0;
    // The pattern begins with the line break that ends the line before, so the first label is
    // counted through the heading's own line break.
    for (std::size_t at = block.find("\r\n   "); at != std::string::npos; at = block.find("\r\n   ", at + 1))
        ++labels;
    EXPECT_EQ(labels, 53u);
    EXPECT_EQ(block.substr(block.size() - 4), "\r\n\r\n");
}

TEST_F(ErrorLogTest, AudioBlockComesFirstWhenInstalled)
{
    ErrorLog::setAudioBlockWriter([](std::string& out) { out += "BASS version                 2.0\r\nSelected sound device        Default\r\n\r\n"; });
    ErrorLog::instance().reportDeviceError("CreateDevice", D3DERR_NOTAVAILABLE);
    const std::string text = readFile("error_log.txt");
    // The adapter report follows the audio text directly, so the blank line between them comes
    // from the writer.
    EXPECT_EQ(text.rfind(std::string("BASS version                 2.0\r\nSelected sound device        Default\r\n\r\n") + adapterReport, 0), 0u) << text;
    ErrorLog::setAudioBlockWriter(nullptr);
}

TEST_F(ErrorLogTest, ReportIfFailedOnlyReportsFailures)
{
    EXPECT_FALSE(ErrorLog::instance().reportIfFailed(D3D_OK, "Clear"));
    // The return value tells the caller whether the call failed; only a failure leaves a line.
    EXPECT_TRUE(ErrorLog::instance().reportIfFailed(E_OUTOFMEMORY, "CreateVertexBuffer"));
    const std::string text = readFile("error_log.txt");
    EXPECT_EQ(text.find("Clear"), std::string::npos);
    EXPECT_NE(text.find("CreateVertexBuffer failed with error E_OUTOFMEMORY\r\n"), std::string::npos);
}

TEST_F(ErrorLogTest, UncreatableFileMakesEveryReporterSilent)
{
    std::filesystem::create_directory("error_log.txt"); // a folder in the way
    ErrorLog::instance().reportDeviceError("CreateTexture", D3DERR_INVALIDCALL);
    EXPECT_TRUE(std::filesystem::is_directory("error_log.txt"));
}

// What lies under the log's name and is not a regular file of its own is left as it
// is: a link is not followed to truncate its target, a FIFO does not hold the demo up.
TEST_F(ErrorLogTest, OnlyARegularFileOfItsOwnBecomesTheLog)
{
    std::ofstream("elsewhere.txt") << "not the log's to truncate";
    std::filesystem::create_symlink("elsewhere.txt", "error_log.txt");
    ErrorLog::instance().reportDeviceError("CreateTexture", D3DERR_INVALIDCALL);
    EXPECT_EQ(readFile("elsewhere.txt"), "not the log's to truncate");
    EXPECT_TRUE(std::filesystem::is_symlink("error_log.txt"));

    // Without the reset the log could still be in the state the link left it in, and the FIFO
    // would not be tried at all.
    ErrorLog::resetForTests();
    // Removes the link itself, not the file it points to.
    std::filesystem::remove("error_log.txt");
    ASSERT_EQ(mkfifo("error_log.txt", 0644), 0);
    // Opening a FIFO for writing with nobody reading it would wait here for ever.
    ErrorLog::instance().reportDeviceError("CreateTexture", D3DERR_INVALIDCALL);
    EXPECT_EQ(std::filesystem::status("error_log.txt").type(), std::filesystem::file_type::fifo);
}
