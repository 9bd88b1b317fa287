// The archive stream: trailer, unscrambling by archive offset, progress steps, and
// the failures of a data file that does not hold an archive.
#include "ArchiveTestSupport.h"

#include "archive/ScrambleKey.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

using namespace archive_test;

namespace {

// Within a run of 256 the bytes all differ, and each following run is shifted by one: byte 0 is 0,
// byte 256 is 1. Data read from 256 bytes off therefore never passes for the right data.
Bytes counting(std::size_t size)
{
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = std::uint8_t(i * 7 + i / 256);
    return b;
}

// Returns the text of a thrown C string, or "no error" when the action returns normally. An
// exception of another type passes through and fails the test.
std::string corruptText(const std::function<void()>& action)
{
    try {
        action();
    } catch (const char* text) {
        return text;
    }
    return "no error";
}

// The callback keeps a pointer to this recorder, so the recorder has to outlive the stream that
// calls it. The tests declare it before the stream, which destroys it after.
struct ProgressRecorder {
    std::vector<int> reports;
    LoadingProgress callback()
    {
        return [this](int p) { reports.push_back(p); };
    }
};

} // namespace

TEST(ScrambleKey, UnscrambleInvertsScrambleForEveryByteAndKey)
{
    int unchanged = 0;
    for (int key = 0; key < 256; ++key)
        for (int b = 0; b < 256; ++b) {
            const std::uint8_t s = scramble::scrambleByte(std::uint8_t(b), std::uint8_t(key));
            ASSERT_EQ(scramble::unscrambleByte(s, std::uint8_t(key)), b) << "key " << key;
            // Counts the pairs that scrambling leaves as they were. There are 65536 pairs, and a
            // random mapping would keep about 256 of them, so the limit of 1024 leaves room for
            // chance but catches a scramble that does little.
            unchanged += s == b;
        }
    // Scrambling must actually hide the bytes.
    EXPECT_LT(unchanged, 1024);
    // The two ends of the length range must survive the way into a trailer and back.
    EXPECT_EQ(scramble::archiveLength(scramble::trailerFor(0)), 0u);
    EXPECT_EQ(scramble::archiveLength(scramble::trailerFor(scramble::maxArchiveLength)),
        scramble::maxArchiveLength);
}

TEST(ArchiveStream, FindsTheArchiveBehindTheProgramAndReadsItPlain)
{
    TempDir dir;
    const Bytes program = bytesOf("#!program image of some length");
    const Bytes archive = counting(1000);
    const std::string path = writeDataFile(dir, archive, program);

    ArchiveStream stream(path);
    // Positions are offsets in the file, not in the archive: with 30 bytes of program the archive
    // runs from 30 to 1030.
    EXPECT_EQ(stream.start(), program.size());
    EXPECT_EQ(stream.end(), program.size() + archive.size());
    EXPECT_EQ(stream.tell(), program.size());

    Bytes all(archive.size());
    stream.read(all.data(), std::uint32_t(all.size()));
    EXPECT_EQ(all, archive); // crosses the key's wrap from 255 to 0 three times
    EXPECT_EQ(stream.tell(), stream.end());

    // The key follows the archive offset, not the call: re-reads and split reads agree.
    const std::uint64_t at = stream.start() + 250;
    // The 20 bytes from archive offset 250 straddle the key's wrap at 256, and the split read
    // breaks at 257, just after it. A key that restarted with each call would garble the second
    // part.
    Bytes once(20), first(7), second(13), again(20);
    stream.seek(at);
    stream.read(once.data(), 20);
    stream.seek(at);
    stream.read(first.data(), 7);
    stream.read(second.data(), 13);
    stream.seek(at);
    stream.read(again.data(), 20);
    first.insert(first.end(), second.begin(), second.end());
    EXPECT_EQ(once, Bytes(archive.begin() + 250, archive.begin() + 270));
    EXPECT_EQ(first, once);
    EXPECT_EQ(again, once);

    // A read of nothing reads and changes nothing.
    const std::uint64_t before = stream.position();
    stream.read(nullptr, 0);
    EXPECT_EQ(stream.position(), before);
    EXPECT_EQ(stream.tell(), before);
}

// The archive has 1000 bytes, so 10 bytes are one point and the read sizes below give exact
// percentages.
TEST(ArchiveStream, ReportsProgressInStepsOfNinePoints)
{
    TempDir dir;
    const std::string path = writeDataFile(dir, counting(1000));
    ProgressRecorder progress;
    ArchiveStream stream(path);
    stream.setProgress(progress.callback());
    std::uint8_t buffer[1000];

    stream.read(buffer, 80); // 8 %
    EXPECT_TRUE(progress.reports.empty());
    stream.read(buffer, 10); // 9 %
    EXPECT_EQ(progress.reports, std::vector<int>({ 9 }));
    stream.read(buffer, 80); // 17 %
    stream.read(buffer, 10); // 18 %
    EXPECT_EQ(progress.reports, std::vector<int>({ 9, 18 }));
    // One read that crosses several steps makes a single report with the position reached, 43, and
    // none for 27 or 36 on the way.
    stream.read(buffer, 250); // 43 %
    EXPECT_EQ(progress.reports, std::vector<int>({ 9, 18, 43 }));

    // Going back: nothing until the position passes the last report by 9 points again.
    stream.seek(stream.start());
    // The seek leaves the last report at 43. Position 50 is 7 points above it and stays silent; 52
    // is 9 above and is reported.
    stream.read(buffer, 500); // 50 %
    EXPECT_EQ(progress.reports, std::vector<int>({ 9, 18, 43 }));
    stream.read(buffer, 20); // 52 %
    EXPECT_EQ(progress.reports, std::vector<int>({ 9, 18, 43, 52 }));
    stream.read(buffer, 480); // 100 %
    EXPECT_EQ(progress.reports.back(), 100);
    EXPECT_EQ(stream.lastReported(), 100);
}

TEST(ArchiveStream, ProgressOfALargeArchiveDoesNotWrapAround)
{
    // 60 MB: the percentage's intermediate product exceeds 32 bits from 43 MB on.
    TempDir dir;
    const std::string path = dir / "large.bin";
    // 60 MiB is 62914560 bytes; times 100 that is about 6.3 thousand million, beyond the
    // 4294967296 values of 32 bits.
    const std::uint32_t length = 60u << 20;
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // Extending the file leaves a hole that reads as zeros, so the test gets a large archive
        // without writing it. The content does not matter here, just the length in the trailer
        // that follows it.
        ASSERT_EQ(ftruncate(fd, off_t(length)), 0);
        std::uint8_t trailer[4];
        const std::uint32_t t = scramble::trailerFor(length);
        std::memcpy(trailer, &t, 4);
        ASSERT_EQ(pwrite(fd, trailer, 4, off_t(length)), 4);
        ::close(fd);
    }
    ProgressRecorder progress;
    ArchiveStream stream(path);
    stream.setProgress(progress.callback());
    std::vector<std::uint8_t> chunk(4u << 20);
    // Fifteen reads of 4 MiB add 6 2/3 points each, less than a step, so some reads pass without a
    // report.
    for (std::uint32_t done = 0; done < length; done += std::uint32_t(chunk.size()))
        stream.read(chunk.data(), std::uint32_t(chunk.size()));
    ASSERT_FALSE(progress.reports.empty());
    // A percentage that wrapped would fall back or stall, which breaks the rise of at least 9
    // points between neighbouring reports.
    for (std::size_t i = 1; i < progress.reports.size(); ++i)
        EXPECT_GE(progress.reports[i], progress.reports[i - 1] + 9);
    // The last report may stay short of 100: after one at 93, the end is just 7 points further and
    // goes unreported.
    EXPECT_GE(progress.reports.back(), 91);
}

TEST(ArchiveStream, FilesThatHoldNoArchiveAreCorrupt)
{
    TempDir dir;
    const Bytes archive = counting(100);
    Bytes lyingTrailer = bytesOf("program");
    appendScrambledArchive(lyingTrailer, archive);
    const std::uint32_t t = scramble::trailerFor(5000); // more than the file holds
    // Overwrites the real trailer, the last four bytes. The file has 7 + 100 + 4 = 111 bytes, so
    // an archive of 5000 cannot fit before the trailer.
    std::memcpy(&lyingTrailer[lyingTrailer.size() - 4], &t, 4);

    struct Case {
        const char* what;
        Bytes file;
    } cases[] = {
        { "empty file", {} },
        { "too short for a trailer", { 1, 2, 3 } },
        { "trailer claiming more than the file", lyingTrailer },
    };
    for (const Case& c : cases) {
        const std::string path = dir / "case.bin";
        writeFile(path, c.file);
        // The constructor itself has to throw; no read is needed to find the damage.
        EXPECT_EQ(corruptText([&] { ArchiveStream s(path); }), "Data file is corrupt") << c.what;
    }
    EXPECT_EQ(corruptText([&] { ArchiveStream s(dir / "missing.bin"); }), "Data file is corrupt");

    // Reads past the archive's last byte (into the trailer or beyond) are short reads.
    const std::string path = writeDataFile(dir, archive, bytesOf("program"));
    ArchiveStream stream(path);
    std::uint8_t buffer[200];
    // Ten archive bytes are left here, but fourteen in the file, because the trailer follows.
    // Asking for 12 must fail although the file could supply them.
    stream.seek(stream.start() + 90);
    EXPECT_EQ(corruptText([&] { stream.read(buffer, 12); }), "Data file is corrupt");
    // Starts inside the program, at file offset 4, and would end on the first archive byte.
    // Positions before the archive are refused even when the bytes exist.
    stream.seek(stream.start() - 3);
    EXPECT_EQ(corruptText([&] { stream.read(buffer, 4); }), "Data file is corrupt");
}

TEST(ArchiveStream, DefaultStreamReadsTheDataFileWhenOneIsSet)
{
    TempDir dir;
    const Bytes archive = counting(64);
    const std::string path = writeDataFile(dir, archive);
    // The data file is a setting for the whole process. It is cleared again before the checks, so
    // that a failed check does not leave it to later tests.
    setArchiveDataFile(path);
    Bytes read(64);
    {
        ArchiveStream stream;
        stream.read(read.data(), 64);
    }
    setArchiveDataFile({});
    EXPECT_EQ(read, archive);
    EXPECT_TRUE(archiveDataFile().empty());
}
