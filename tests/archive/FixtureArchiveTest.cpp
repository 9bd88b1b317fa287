// Archives written by RAR itself: each must give its known verdict, and the accepted
// ones their known contents, through the block walk and the UnRAR library.
#include "archive/ArchiveStream.h"
#include "archive/FileTable.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/sha.h>
}

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// The archives lie in the tree (tests/fixtures/rar, with a README of each).
std::string fixturePath(const std::string& name)
{
    // The macro is a string literal joined to the next one at compile time, so the path does not
    // depend on the working directory.
    const std::string path = MOONQUARRY_SOURCE_DIR "/tests/fixtures/rar/" + name;
    // Opening the file is only a test for its presence; an empty result tells the caller that the
    // fixture is missing.
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
        return path;
    }
    return {};
}

std::string sha256(const FileData& data)
{
    // AVSHA is an opaque type that libavutil must allocate and av_free releases. The 256 passed to
    // av_sha_init selects the digest of 32 bytes.
    AVSHA* sha = av_sha_alloc();
    av_sha_init(sha, 256);
    av_sha_update(sha, data.data(), data.size());
    std::uint8_t digest[32];
    av_sha_final(sha, digest);
    av_free(sha);
    std::string hex;
    // Two digits and the terminating null. The %02x format keeps leading zeros, so byte 10 becomes
    // "0a" and the result always has 64 characters.
    char two[3];
    for (std::uint8_t b : digest) {
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

// The verdict of extracting a plain archive: "ok" or the thrown text.
struct Extracted {
    // Size and hash stand in for the bytes, which go away with the table when verdict returns; the
    // largest file listed below has 241647978 bytes.
    std::size_t size;
    std::string sha256;
};

std::string verdict(const std::string& path, std::map<std::string, Extracted>* out = nullptr)
{
    try {
        // The stream is declared before the table that reads from it and so is destroyed after it.
        // Errors on opening are turned into a verdict too.
        ArchiveStream stream(path, ArchiveStream::Layout::plain);
        FileTable table(stream);
        // This is reached only once the table has been built, so a refused archive adds nothing to
        // the map.
        if (out)
            for (const auto& [name, data] : table.entries())
                (*out)[name] = { data.size(), sha256(data) };
        return "ok";
    } catch (const char* text) {
        // Errors arrive either as const char* or as std::string, so both types are caught;
        // anything else would end the test.
        return text;
    } catch (const std::string& text) {
        return text;
    }
}

struct Verdict {
    const char* archive;
    const char* expected;
};

// The accepted archives are checked, with their contents, below.
const Verdict verdicts[] = {
    { "rar4_encrypted.rar", "Unsupported archive settings" },
    { "rar4_solid_encrypted.rar", "Unsupported archive settings" },
    { "rar_compress_best.rar", "Unsupported compression method" },
    { "rar_encryption_header.rar", "Unsupported archive settings" },
    { "rar_endarc_huge.rar", "Data file is corrupt" },
    { "rar_invalid1.rar", "Data file is corrupt" },
    { "rar_multivolume_first_volume.rar", "Unsupported archive settings" },
    { "rar_newsub_huge.rar", "Data file is corrupt" },
    { "rar_newsub_rr_over_1m.rar", "Unsupported compression method" },
    { "rar_noeof.rar", "Unsupported compression method" },
    { "rar_overflow.rar", "Data file is corrupt" },
    { "rar_ppmd_use_after_free.rar", "Data file is corrupt" },
    { "rar_ppmd_use_after_free2.rar", "Data file is corrupt" },
    { "rar_subblock.rar", "Unsupported compression method" },
    { "rar_symlink_huge.rar", "Data file is corrupt" },
    { "rar_unbound_staticdata.rar", "Data file is corrupt" },
};

struct Content {
    const char* archive;
    const char* name;
    std::size_t size;
    const char* sha256;
};

// Rows of one archive must stay next to each other, as the test extracts anew whenever the archive
// name changes. Files in an archive that have no row here go unchecked.
const Content contents[] = {
    { "rar3_lowdist_reset.rar", "lowdist-reset.bin", 64, "353d5f7a0789034186922e5834f666f36fa1f98e18f53fb4140b336ba090a923" },
    { "rar_binary_data.rar", "libarchiveaddingtest.odt", 32618, "98ac49056753603b742f6b44687cad88d45221386530ffa645df410e06f727c2" },
    { "rar_binary_data.rar", "random_data.bin", 1048576, "345e8b8e0c8a0f050ecd1d65557b291e7247b472f2b0995503df64f5915c68a4" },
    { "rar_filter.rar", "bsdcat.exe", 204288, "a961532b3a196e0b2c0126ad6f35d511c9fdfeadacbe78a1b15dc221251ad9a2" },
    { "rar_multi_lzss_blocks.rar", "multi_lzss_blocks_test.txt", 20131111, "49a84a381599f749f93beaf486f3d661883d45659d9f46bfde9d34f72644f208" },
    { "rar_ppmd_lzss_conversion.rar", "ppmd_lzss_conversion_test.txt", 241647978, "a0b8a5130c56577e61620f3f51ae29478a4c5251f1ed575cec73455fc9b485ea" },
};

TEST(FixtureArchive, RefusedArchivesGiveTheirVerdict)
{
    for (const Verdict& v : verdicts) {
        const std::string path = fixturePath(v.archive);
        // A missing fixture stops the test here instead of being reported as a wrong verdict.
        ASSERT_FALSE(path.empty()) << "missing fixture " << v.archive;
        EXPECT_EQ(verdict(path), v.expected) << v.archive;
    }
}

TEST(FixtureArchive, AcceptedArchivesHoldTheirFiles)
{
    // Empty at first, so it differs from the first row's archive and triggers the first
    // extraction.
    std::string last;
    std::map<std::string, Extracted> entries;
    for (const Content& c : contents) {
        if (last != c.archive) {
            // verdict only adds to the map, so files of the previous archive would otherwise
            // remain and could satisfy a later lookup.
            entries.clear();
            ASSERT_EQ(verdict(fixturePath(c.archive), &entries), "ok") << c.archive;
            last = c.archive;
        }
        const auto found = entries.find(c.name);
        // The assertion must come before the iterator is used, since end() may not be
        // dereferenced.
        ASSERT_NE(found, entries.end()) << c.archive << ": " << c.name;
        EXPECT_EQ(found->second.size, c.size) << c.name;
        EXPECT_EQ(found->second.sha256, c.sha256) << c.name;
    }
}

} // namespace
