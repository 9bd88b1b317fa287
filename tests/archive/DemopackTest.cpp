// demopack and our RAR writer: what they write extracts byte for byte through the
// player's table and through the unrar program; extraction stays inside its folder.
#include "ArchiveTestSupport.h"

#include "archive/RarWriter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace archive_test;

namespace {

const std::string demopack = MOONQUARRY_BINARY_DIR "/bin/demopack";

// Text-like lines, binary records, runs, noise, and repeats at near and far distances
// (beyond 8 KiB and 256 KiB, where matches need extra length), in one file.
Bytes mixedData()
{
    Bytes out;
    const Bytes far = noise(20000, 11);
    out.insert(out.end(), far.begin(), far.end());
    for (int i = 0; i < 6000; ++i) {
        const std::string line = "vertex " + std::to_string(i * 37 % 1000) + " " + std::to_string(i % 17) + " uv\n";
        out.insert(out.end(), line.begin(), line.end());
    }
    for (int i = 0; i < 20000; ++i) {
        // Multiples of a quarter in this range are exact floats, so neighbouring records share
        // most of their bytes without being equal.
        const float f = float(i) * 0.25f;
        const auto* p = reinterpret_cast<const std::uint8_t*>(&f);
        out.insert(out.end(), p, p + 4);
    }
    out.insert(out.end(), 5000, 0);
    const Bytes middle = noise(150000, 12);
    out.insert(out.end(), middle.begin(), middle.end());
    // This repeat lies beyond the 256 KiB threshold. The next one lies 30000 bytes back, the 10000
    // left of the middle part plus these 20000, and so passes just the 8 KiB one.
    out.insert(out.end(), far.begin(), far.end()); // ~450 KiB back
    out.insert(out.end(), middle.begin() + 140000, middle.begin() + 149000); // ~15 KiB back
    for (int v = 0; v < 256; ++v)
        out.push_back(std::uint8_t(v));
    return out;
}

// Covers mixed-case names with folders, an empty file, a short text, noise that does not compress,
// and a near copy of the first file.
std::vector<PackFile> sampleFiles()
{
    std::vector<PackFile> files;
    files.push_back({ "Data\\Mixed.bin", mixedData() });
    files.push_back({ "data\\empty.txt", {} });
    files.push_back({ "music.txt", bytesOf("sample-music.ogg") });
    files.push_back({ "random.png", noise(70000, 3) });
    Bytes similar = mixedData();
    // One changed bit keeps the copy cheap in a solid archive, yet a table that mixed up the two
    // files would fail the comparison.
    similar[5] ^= 0x20;
    files.push_back({ "scenes\\Copy.bin", similar });
    return files;
}

// Returns the shell's status, 0 when unrar accepts the archive. A missing unrar program also gives
// a nonzero status, so the test needs it installed.
int unrarTest(const std::string& path)
{
    return std::system(("unrar t -idq '" + path + "' >/dev/null 2>&1").c_str());
}

// The equal count rules out extra entries. Names are looked up in the form fileBlockName gives
// them, since the table's keys may differ from the names packed. A failed ASSERT leaves this
// helper, not the calling test.
void expectSameFiles(const FileTable::Entries& entries, const std::vector<PackFile>& files)
{
    ASSERT_EQ(entries.size(), files.size());
    for (const PackFile& f : files) {
        const auto found = entries.find(FileTable::fileBlockName(f.name));
        ASSERT_NE(found, entries.end()) << f.name;
        EXPECT_TRUE(contentOf(found->second) == f.data) << f.name;
    }
}

} // namespace

TEST(Demopack, ArchivesExtractThroughTheTableAndTheUnrarProgram)
{
    const auto files = sampleFiles();
    std::size_t total = 0;
    for (const PackFile& f : files)
        total += f.data.size();
    struct Mode {
        const char* what;
        bool solid, store;
    } modes[] = { { "stored", false, true }, { "compressed", false, false }, { "solid", true, false } };
    // Set by the compressed pass and used by the solid one, so the modes must stay in this order.
    std::size_t compressedSize = 0;
    for (const Mode& m : modes) {
        TempDir dir;
        const Bytes archive = buildArchive(files, m.solid, m.store);
        writeFile(dir / "plain.rar", archive);
        EXPECT_EQ(unrarTest(dir / "plain.rar"), 0) << m.what;
        FileTable::Entries entries;
        ASSERT_EQ(verdictOf(writeDataFile(dir, archive, bytesOf("player program")), &entries), "ok") << m.what;
        expectSameFiles(entries, files);
        // Stored data keeps its size and the headers come on top, so the archive is larger than
        // its files. The solid archive must stay under 70 % of the compressed one.
        if (m.store)
            EXPECT_GT(archive.size(), total);
        else if (!m.solid)
            compressedSize = archive.size();
        else // the second copy of the mixed data costs next to nothing in one window
            EXPECT_LT(archive.size() * 10, compressedSize * 7) << m.what << ": " << archive.size() << " vs " << compressedSize;
    }
}

TEST(Demopack, EncoderSqueezesRedundantDataAcrossBlocks)
{
    // Far more symbols than one block holds, all of them repeats.
    Bytes pattern;
    // Repeats a word of ten letters and shifts its letters by 0, 1 or 2, changing every 4096
    // bytes. At i = 4096 the letter is 'a' with shift 1, giving 'b'. The statistics thus change
    // along the data while the repeats stay long.
    for (int i = 0; i < 400000; ++i)
        pattern.push_back(std::uint8_t("moonquarry"[i % 10] + (i / 4096) % 3));
    RarWriter writer;
    writer.addFile("pattern.bin", pattern.data(), pattern.size(), RarWriter::Method::compress);
    const Bytes archive = writer.finish();
    // 400000 bytes must shrink to less than 1 %, headers included.
    EXPECT_LT(archive.size(), 4000u);
    FileTable::Entries entries;
    ASSERT_EQ(verdictOf(archive, &entries), "ok");
    // A missing entry would be created empty by the lookup and fail the comparison.
    EXPECT_TRUE(contentOf(entries["pattern.bin"]) == pattern);
}

TEST(Demopack, LongSolidRunsKeepTheLastWindowReachable)
{
    // Over twice the 4 MiB window in one solid run: the encoder drops what lies out of
    // reach between files, and later files still refer to their predecessors.
    std::vector<std::pair<std::string, Bytes>> files;
    const Bytes seed = noise(4096, 21);
    for (int f = 0; f < 4; ++f) {
        Bytes data;
        // Each round adds 1001 bytes, so a file takes 3143 rounds to reach 3 MiB, and the four
        // together pass 12 MiB.
        for (int i = 0; data.size() < (3u << 20); ++i) {
            // The start stays below 3000 and the length is 1000, so the slice ends within the 4096
            // bytes of noise. The file number shifts the starts, so the files are alike but not
            // equal.
            data.insert(data.end(), seed.begin() + (i * 7 + f) % 3000, seed.begin() + (i * 7 + f) % 3000 + 1000);
            data.push_back(std::uint8_t(i));
        }
        files.push_back({ "part" + std::to_string(f), std::move(data) });
    }
    RarWriter writer(true, 12u << 20);
    // The table gets the files back in full, so a match that pointed at data already out of the
    // window would show up as a wrong byte or a failed verdict.
    for (const auto& [name, data] : files)
        writer.addFile(name, data.data(), data.size(), RarWriter::Method::compress);
    const Bytes archive = writer.finish();
    FileTable::Entries entries;
    ASSERT_EQ(verdictOf(archive, &entries), "ok");
    for (const auto& [name, data] : files)
        EXPECT_TRUE(contentOf(entries[name]) == data) << name;
}

TEST(Demopack, CommandLineBuildsListsAndExtracts)
{
    TempDir dir;
    const auto files = sampleFiles();
    for (const PackFile& f : files) {
        std::string path = f.name;
        // On disk the folders are separated by slashes; the case of the names is kept.
        std::replace(path.begin(), path.end(), '\\', '/');
        writeFile(dir / ("in/" + path), f.data);
    }
    writeFile(dir / "player", bytesOf("#!/bin/sh\necho player\n"));
    // The three modes of the archive test again, here as options; the empty one is plain
    // compression.
    for (const char* options : { "--store", "", "--solid" }) {
        SCOPED_TRACE(options);
        const std::string out = dir / "demo";
        // The slash binds tighter than the plus and yields a string, so these paths need no
        // parentheses. The quotes keep a path with spaces in one piece.
        ASSERT_EQ(std::system((demopack + " build '" + dir / "in" + "' -o '" + out + "' --player '" + dir / "player" + "' "
                                  + options + " >/dev/null")
                                  .c_str()),
            0);
        const Bytes program = readFile(out);
        // The player script is 22 bytes long and must stand unchanged at the front of the output.
        EXPECT_EQ(Bytes(program.begin(), program.begin() + 22), bytesOf("#!/bin/sh\necho player\n"));
        struct stat st {};
        ASSERT_EQ(stat(out.c_str(), &st), 0);
        // writeFile creates the player without an execute bit, so demopack has to set it on the
        // result.
        EXPECT_TRUE(st.st_mode & S_IXUSR);
        FileTable::Entries entries;
        ASSERT_EQ(verdictOf(out, &entries), "ok");
        expectSameFiles(entries, files);

        // Files left by the previous mode would otherwise hide an extraction that wrote nothing.
        std::filesystem::remove_all(dir / "out");
        ASSERT_EQ(std::system((demopack + " extract '" + out + "' -o '" + dir / "out" + "' >/dev/null").c_str()), 0);
        for (const PackFile& f : files) {
            // Extracted files carry the table's form of the name, not the one that was packed.
            std::string path = FileTable::fileBlockName(f.name);
            std::replace(path.begin(), path.end(), '\\', '/');
            EXPECT_TRUE(readFile(dir / ("out/" + path)) == f.data) << path;
        }
        EXPECT_EQ(std::system((demopack + " list '" + out + "' >/dev/null").c_str()), 0);
    }

    // A data file for --data, and a plain RAR archive, are read the same way.
    const std::string data = dir / "demo.dat";
    ASSERT_EQ(std::system((demopack + " build '" + dir / "in" + "' -o '" + data + "' --data-only >/dev/null").c_str()), 0);
    FileTable::Entries entries;
    ASSERT_EQ(verdictOf(data, &entries), "ok");
    expectSameFiles(entries, files);
    // This archive has neither scrambling nor trailer, so extract has to accept it as it is.
    writeFile(dir / "plain.rar", buildArchive(files, false, false));
    EXPECT_EQ(std::system((demopack + " extract '" + dir / "plain.rar" + "' -o '" + dir / "plain" + "' >/dev/null").c_str()), 0);
    EXPECT_TRUE(readFile(dir / "plain/music.txt") == bytesOf("sample-music.ogg"));
    // The bare player script holds no archive, and list must report that by its exit status.
    EXPECT_NE(std::system((demopack + " list '" + dir / "player" + "' 2>/dev/null").c_str()), 0);
}

TEST(Demopack, ExtractionNeverWritesOutsideItsFolder)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "out");
    std::filesystem::create_directories(dir / "elsewhere");
    // A link already in the folder leads out of it, so a name without any ".." can escape as well.
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "out/link");

    FileTable::Entries files;
    // The names are put into the table directly, so no archive reader gets to change or refuse
    // them first. Five must be refused: two that climb above the folder, the drive name, the one
    // through the link, and the link itself. A "." part is harmless, and a leading slash is
    // dropped.
    for (const char* name : { "..\\escape.txt", "a\\..\\..\\escape2.txt", "/abs/escape3.txt", "c:\\escape4.txt",
             "link\\escape5.txt", "link", "ok\\.\\inside.txt" })
        files[name] = FileData(bytesOf("x").data(), 1);
    const FileTable table(std::move(files));
    const ExtractSummary summary = extractTable(table, dir / "out");

    EXPECT_EQ(summary.written, 2u); // "/abs/escape3.txt" lands as out/abs/escape3.txt
    EXPECT_EQ(summary.refused.size(), 5u);
    EXPECT_TRUE(std::filesystem::exists(dir / "out/ok/inside.txt"));
    EXPECT_TRUE(std::filesystem::exists(dir / "out/abs/escape3.txt"));
    // Writing to "link" or below it would have put a file here.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "elsewhere"));
    EXPECT_FALSE(std::filesystem::exists(dir / "escape.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir / "escape2.txt"));
    // The link must also survive: replacing it with a file would pass the other checks.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "out/link"));
}
