// The block walk and the file table on archives our writer builds: names and take,
// skipped blocks, solid extraction, and the error texts of every refused archive.
#include "ArchiveTestSupport.h"

#include "archive/ByteReader.h"
#include "archive/RarFormat.h"
#include "archive/RarWriter.h"

#include <gtest/gtest.h>

#include <functional>

using namespace archive_test;

namespace {

// A block of the given type with an optional ADD_SIZE field and data bytes.
Bytes block(std::uint8_t type, std::uint16_t flags, const Bytes& headerRest = {}, const Bytes& data = {})
{
    // The common header is 7 bytes, zeroed here and filled by offset: checksum at 0, type at 2,
    // flags at 3 and header size at 5.
    Bytes b(rar::blockHeaderSize, 0);
    b[2] = type;
    rar::put16(&b[3], flags);
    b.insert(b.end(), headerRest.begin(), headerRest.end());
    // The size field counts the header alone, so it is written after headerRest has been added and
    // before the data: six extra bytes give 7 + 6 = 13.
    rar::put16(&b[5], std::uint16_t(b.size()));
    // Sealing must follow the last change to the header, since the checksum covers type, flags,
    // size and the extra fields.
    rar::sealHeader(b.data(), b.size());
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes u32Bytes(std::uint32_t v)
{
    Bytes b(4);
    rar::put32(b.data(), v);
    return b;
}

// With no extra fields or data this is exactly 7 bytes, the same length the tests cut off the end
// of a writer's archive.
Bytes endBlock() { return block(rar::endHead, 0x4000); }

Bytes storedBlock(const std::string& name, const Bytes& data, std::uint8_t version = 29, std::uint16_t flags = 0)
{
    // Stored data is not packed, so PACK_SIZE and UNP_SIZE are both the data size, and the CRC is
    // taken over the same bytes.
    Bytes h = RarWriter::fileHeader(name, std::uint32_t(data.size()), std::uint32_t(data.size()), rar::crc32(data.data(), data.size()),
        0x21000000u, rar::methodStore, flags);
    // The unpack version sits at offset 7 + 17 = 24, behind the sizes, host system, CRC and time.
    // Changing it makes the header's checksum stale, hence the new seal.
    h[rar::blockHeaderSize + 17] = version;
    // At this point h holds only the header, so h.size() is the header length. Adding the data
    // first would seal the wrong range.
    rar::sealHeader(h.data(), h.size());
    h.insert(h.end(), data.begin(), data.end());
    return h;
}

// Marker, a main header with the given flags, the blocks, and an end block.
Bytes archiveOf(const std::vector<Bytes>& blocks, std::uint16_t mainFlags = 0, bool withEnd = true)
{
    // The marker takes 7 bytes and the main header 13, so the first block given by the caller
    // starts at offset 20.
    Bytes a(rar::marker, rar::marker + sizeof rar::marker);
    const Bytes main = block(rar::mainHead, mainFlags, Bytes(6, 0));
    a.insert(a.end(), main.begin(), main.end());
    for (const Bytes& b : blocks)
        a.insert(a.end(), b.begin(), b.end());
    // Without the end block the archive stops right behind its last block, which the walk must
    // refuse.
    if (withEnd) {
        const Bytes e = endBlock();
        a.insert(a.end(), e.begin(), e.end());
    }
    return a;
}

Bytes compressedArchive(const std::vector<std::pair<std::string, Bytes>>& files, bool solid)
{
    RarWriter writer(solid);
    for (const auto& [name, data] : files)
        writer.addFile(name, data.data(), data.size(), RarWriter::Method::compress);
    return writer.finish();
}

// Only texts thrown as const char* are caught; an exception of another type leaves this helper and
// fails the calling test.
std::string thrown(const std::function<void()>& action)
{
    try {
        action();
    } catch (const char* text) {
        return text;
    }
    // A distinct text, so that an action that does not throw shows up as a mismatch with the
    // expected message.
    return "no error";
}

} // namespace

TEST(FileTable, ArchiveWithoutFilesGivesAnEmptyTable)
{
    FileTable::Entries entries;
    EXPECT_EQ(verdictOf(archiveOf({}), &entries), "ok");
    EXPECT_TRUE(entries.empty());
}

TEST(FileTable, NamesAreLowerCaseWithBackslashesAndTakeMovesTheBytesOnce)
{
    TempDir dir;
    const Bytes scene = bytesOf("scene bytes");
    // The stored names mix case and use a forward slash, while the lookups below spell them
    // differently.
    const std::string path = writeDataFile(dir, archiveOf({ storedBlock("Data/Scene1.BIN", scene), storedBlock("Empty.txt", {}) }));
    ArchiveStream stream(path);
    FileTable table(stream);
    EXPECT_EQ(theFileTable(), &table);

    // Starting with three bytes tells an untouched buffer from one that a failed take has cleared.
    FileData out(bytesOf("old").data(), 3);
    EXPECT_FALSE(table.take("data/scene2.bin", out));
    EXPECT_EQ(out.size(), 3u); // untouched by a failed take
    // Either separator finds a name in a folder.
    EXPECT_TRUE(table.take("Data/Scene1.bin", out));
    // A successful take replaces what the buffer held: the 3 old bytes give way to the 11 of the
    // scene.
    EXPECT_EQ(contentOf(out), scene);

    // A second take finds the name but no bytes; reading them fails at once.
    FileData again;
    EXPECT_TRUE(table.take("DATA\\SCENE1.BIN", again));
    EXPECT_TRUE(again.empty());
    ByteReader reader(std::move(again));
    EXPECT_EQ(thrown([&] { reader.readU8(); }), "Damaged data");

    FileData empty;
    // True means that the name is known, not that there are bytes: an empty file is found too.
    EXPECT_TRUE(table.take("empty.txt", empty));
    EXPECT_TRUE(empty.empty());
}

TEST(FileTable, TheGlobalTableIsTheLatestLiveOne)
{
    // This holds only if no table from an earlier test is still alive.
    EXPECT_EQ(theFileTable(), nullptr);
    {
        FileTable outer(FileTable::Entries {});
        {
            FileTable::Entries files;
            // A table built from ready entries must normalise their names as well; the key is
            // looked up below in lower case with a backslash.
            files["Textures/Wall.PNG"] = FileData(bytesOf("png").data(), 3);
            FileTable inner(std::move(files));
            EXPECT_EQ(theFileTable(), &inner);
            EXPECT_EQ(inner.entries().count("textures\\wall.png"), 1u);
        }
        // Destroying the inner table brings back the outer one instead of leaving no table at all.
        EXPECT_EQ(theFileTable(), &outer);
    }
    EXPECT_EQ(theFileTable(), nullptr);
}

TEST(FileTable, SkipsOtherBlocksAsTheirKindsDemand)
{
    const Bytes a = bytesOf("first"), b = bytesOf("second");
    // An unlisted type with 0x8000 is skipped with its ADD_SIZE data bytes; a 0x78
    // block by its header alone, even when it claims data.
    const Bytes unlisted = block(0x77, rar::longBlock, u32Bytes(5), bytesOf("XXXXX"));
    // No data follows this header. If its claimed 1000 bytes were skipped, the walk would run past
    // b.txt and the end of the archive.
    const Bytes protect = block(rar::protectHead, rar::longBlock, u32Bytes(1000));
    const Bytes comment = block(rar::commentHead, 0, Bytes(6, 0));
    FileTable::Entries entries;
    ASSERT_EQ(verdictOf(archiveOf({ unlisted, storedBlock("a.txt", a), protect, comment, storedBlock("b.txt", b) }), &entries), "ok");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(contentOf(entries["a.txt"]), a);
    // Finding b.txt whole shows that the walk landed exactly on its header after three skipped
    // blocks.
    EXPECT_EQ(contentOf(entries["b.txt"]), b);
}

TEST(FileTable, SubBlocksKeepTheirNamesAndLaterDuplicatesWin)
{
    Bytes sub = storedBlock("CMT/Raw", bytesOf("note"));
    // A sub-block shares the file header's layout, so changing the type byte is enough to turn one
    // into the other.
    sub[2] = rar::newSubHead;
    // The seal covers the 32 fixed header bytes and the 7 characters of the name, not the data
    // already appended behind them.
    rar::sealHeader(sub.data(), 32 + 7);
    FileTable::Entries entries;
    ASSERT_EQ(verdictOf(archiveOf({ storedBlock("Same.bin", bytesOf("first version, longer")), sub,
                  storedBlock("same.BIN", bytesOf("second")) }),
                  &entries),
        "ok");
    // Unlike file names, the sub-block's name keeps its capitals and its forward slash. A missing
    // key would be created empty here and fail the comparison.
    EXPECT_EQ(contentOf(entries["CMT/Raw"]), bytesOf("note"));
    // The later file is shorter, 6 bytes against 21, so leftovers of the first would show.
    EXPECT_EQ(contentOf(entries["same.bin"]), bytesOf("second"));
}

TEST(FileTable, HeaderChecksumsAreNotVerified)
{
    Bytes stored = storedBlock("s.txt", bytesOf("stored"));
    stored[0] ^= 0x55;
    Bytes compressed = compressedArchive({ { "c.txt", bytesOf(std::string(3000, 'c') + "tail") } }, false);
    compressed[20] ^= 0x55; // the file header's CRC
    // The slice drops the writer's marker and main header (7 + 13 = 20 bytes) and its 7-byte end
    // block, leaving one file block for archiveOf to wrap.
    const Bytes archive = archiveOf({ stored, Bytes(compressed.begin() + 20, compressed.end() - 7) });
    FileTable::Entries entries;
    ASSERT_EQ(verdictOf(archive, &entries), "ok");
    EXPECT_EQ(contentOf(entries["s.txt"]), bytesOf("stored"));
    EXPECT_EQ(contentOf(entries["c.txt"]), bytesOf(std::string(3000, 'c') + "tail"));
}

TEST(FileTable, SolidArchiveExtractsThroughOneDecompressor)
{
    const Bytes base = noise(50000, 7);
    Bytes second = base; // only decodable with the first file's window
    second[100] ^= 1;
    Bytes third = bytesOf(std::string(200, 'x'));
    // 200 bytes of run and 8000 bytes that both earlier files contain, 8200 in all.
    third.insert(third.end(), base.begin() + 1000, base.begin() + 9000);
    const Bytes archive = compressedArchive({ { "one", base }, { "two", second }, { "three", third } }, true);
    // The three files hold 50000 + 50000 + 8200 = 108200 bytes. Staying below 55000 shows that the
    // later ones were packed as references to the earlier data.
    EXPECT_LT(archive.size(), base.size() + 5000);
    FileTable::Entries entries;
    ASSERT_EQ(verdictOf(archive, &entries), "ok");
    EXPECT_EQ(contentOf(entries["one"]), base);
    EXPECT_EQ(contentOf(entries["two"]), second);
    EXPECT_EQ(contentOf(entries["three"]), third);
}

TEST(FileTable, RefusedArchivesEndWithTheirText)
{
    const Bytes ok = bytesOf("payload");
    Bytes badMarker = archiveOf({});
    // Changes one byte inside the 7-byte marker.
    badMarker[3] = 'X';
    Bytes noMain = archiveOf({});
    // Offset 9 is the type byte of the first block: 7 marker bytes, then 2 checksum bytes.
    noMain[9] = rar::fileHead;
    Bytes storedSizes = storedBlock("x", ok);
    // The payload has 7 bytes, so 6 contradicts UNP_SIZE. No new seal is needed, as header
    // checksums are not verified.
    rar::put32(&storedSizes[7], 6); // PACK_SIZE differs from UNP_SIZE
    Bytes shortHeader = block(0x77, 0);
    rar::put16(&shortHeader[5], 3); // a header that would not move the walk on
    Bytes beyond = storedBlock("x", ok);
    rar::put32(&beyond[7], 0x7FFFFFF0);
    // Both sizes are raised alike so that the comparison of stored sizes passes and the missing
    // data is what gets the archive refused.
    rar::put32(&beyond[11], 0x7FFFFFF0);
    Bytes storedDamaged = storedBlock("x", ok);
    storedDamaged.back() ^= 0x01; // the data no longer match the file's CRC
    Bytes compressed = compressedArchive({ { "c", bytesOf(std::string(5000, 'z') + "end") } }, false);
    Bytes damaged(compressed.begin() + 20, compressed.end() - 7);
    // The end block is already cut off, so this byte belongs to the packed data.
    damaged[damaged.size() - 3] ^= 0xFF;
    Bytes tooBig(compressed.begin() + 20, compressed.end() - 7);
    rar::put32(&tooBig[11], 0xFFFFFFF0); // UNP_SIZE far beyond what the data gives

    struct Case {
        const char* what;
        Bytes archive;
        const char* expected;
    } cases[] = {
        { "wrong marker", badMarker, "Data file is corrupt" },
        { "first block not a main header", noMain, "Data file is corrupt" },
        { "second main header", archiveOf({ block(rar::mainHead, 0, Bytes(6, 0)) }), "Data file is corrupt" },
        { "volume", archiveOf({}, 0x01), "Unsupported archive settings" },
        { "locked", archiveOf({}, 0x04), "Unsupported archive settings" },
        { "encrypted headers", archiveOf({}, 0x80), "Unsupported archive settings" },
        { "continued from a previous volume", archiveOf({ storedBlock("x", ok, 29, 0x01) }),
            "Unsupported archive settings" },
        { "continued in a next volume", archiveOf({ storedBlock("x", ok, 29, 0x02) }),
            "Unsupported archive settings" },
        { "password", archiveOf({ storedBlock("x", ok, 29, 0x04) }), "Unsupported archive settings" },
        { "unpack version 20", archiveOf({ storedBlock("x", ok, 20) }), "Unsupported compression method" },
        { "stored sizes differ", archiveOf({ storedSizes }), "Data file is corrupt" },
        { "header shorter than 7 bytes", archiveOf({ shortHeader }), "Data file is corrupt" },
        { "packed size beyond the data", archiveOf({ beyond }), "Data file is corrupt" },
        { "damaged stored data", archiveOf({ storedDamaged }), "Data file is corrupt" },
        { "damaged compressed data", archiveOf({ damaged }), "Data file is corrupt" },
        { "unpacked size beyond the output", archiveOf({ tooBig }), "Data file is corrupt" },
        { "no end block", archiveOf({ storedBlock("x", ok) }, 0, false), "Data file is corrupt" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(verdictOf(c.archive), c.expected) << c.what;
}

TEST(FileTable, ArchiveCutAnywhereIsCorrupt)
{
    // Every prefix of an archive with a stored and a compressed file: cut inside the
    // marker, a header, stored data or packed data.
    RarWriter writer;
    const Bytes stored = bytesOf("stored file");
    const Bytes text = bytesOf(std::string(400, 'a') + "some text to compress, some text to compress");
    writer.addFile("s.txt", stored.data(), stored.size(), RarWriter::Method::store);
    writer.addFile("c.txt", text.data(), text.size(), RarWriter::Method::compress);
    const Bytes archive = writer.finish();
    // The whole archive must pass first; otherwise the refusals below would prove nothing about
    // the cuts.
    ASSERT_EQ(verdictOf(archive), "ok");
    TempDir dir;
    // The cuts run from an empty file to an archive lacking only its last byte, so even a partial
    // end block counts as corrupt.
    for (std::size_t cut = 0; cut < archive.size(); ++cut) {
        const Bytes prefix(archive.begin(), archive.begin() + std::ptrdiff_t(cut));
        EXPECT_EQ(verdictOf(writeDataFile(dir, prefix)), "Data file is corrupt") << "cut at " << cut;
    }
}
