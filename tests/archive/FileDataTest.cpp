// FileData growth and reuse across the heap and mapped sizes, and the helper thread
// that prefaults and copies into large entries while they are filled.
#include "archive/FileData.h"
#include "archive/FillHelper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr std::size_t MiB = std::size_t(1) << 20;

void fillPattern(std::uint8_t* bytes, std::size_t size, std::uint8_t seed)
{
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = std::uint8_t(i * 131 + seed);
}

bool hasPattern(const std::uint8_t* bytes, std::size_t size, std::uint8_t seed)
{
    for (std::size_t i = 0; i < size; ++i)
        if (bytes[i] != std::uint8_t(i * 131 + seed))
            return false;
    return true;
}

bool allZero(const std::uint8_t* bytes, std::size_t size)
{
    return std::all_of(bytes, bytes + size, [](std::uint8_t b) { return b == 0; });
}

// Small heap buffers, mappings that are rounded up to whole huge pages and ones that are not.
TEST(FileData, GrowsKeepingItsBytesAndClearsEveryNewByte)
{
    for (const std::size_t size : { std::size_t(1000), MiB - 1, MiB, 2 * MiB + 1, 20 * MiB - 7, 33 * MiB + 5 }) {
        SCOPED_TRACE(size);
        FileData data;
        data.resize(size);
        ASSERT_EQ(data.size(), size);
        EXPECT_TRUE(allZero(data.data(), size));
        fillPattern(data.data(), size, 7);

        data.resize(size + 3 * MiB);
        ASSERT_EQ(data.size(), size + 3 * MiB);
        EXPECT_TRUE(hasPattern(data.data(), size, 7));
        EXPECT_TRUE(allZero(data.data() + size, 3 * MiB));

        // Shrinking keeps the buffer; growing again within it clears what was cut off.
        data.resize(size / 2);
        data.resize(size + 3 * MiB);
        EXPECT_TRUE(hasPattern(data.data(), size / 2, 7));
        EXPECT_TRUE(allZero(data.data() + size / 2, size + 3 * MiB - size / 2));

        FileData moved(std::move(data));
        EXPECT_TRUE(data.empty());
        EXPECT_EQ(moved.size(), size + 3 * MiB);
        moved.clear();
        EXPECT_TRUE(moved.empty());
    }
}

TEST(FillHelper, PrefaultingLeavesContentsAsTheyAreAndFinishesItsQueue)
{
    FileData first, second;
    first.resize(9 * MiB + 123);
    second.resize(5 * MiB);
    fillPattern(first.data(), first.size(), 1);
    {
        FillHelper helper;
        helper.prefault(first.data(), first.size());
        helper.prefault(second.data(), second.size());
        // The writer works on the second range while the thread may be doing the same.
        fillPattern(second.data(), second.size(), 2);
        helper.finish();
        EXPECT_TRUE(hasPattern(first.data(), first.size(), 1));
        EXPECT_TRUE(hasPattern(second.data(), second.size(), 2));

        // After finish() a range may be freed and a new one queued.
        first.clear();
        first.resize(3 * MiB);
        helper.prefault(first.data(), first.size());
        helper.prefault(second.data() + 1, 4096); // below the minimum: ignored
    }
    EXPECT_TRUE(allZero(first.data(), first.size()));
    EXPECT_TRUE(hasPattern(second.data(), second.size(), 2));
}

TEST(FillHelper, StopsWithPrefaultingStillQueued)
{
    std::vector<FileData> entries(8);
    {
        FillHelper helper;
        for (FileData& entry : entries) {
            entry.resize(8 * MiB);
            helper.prefault(entry.data(), entry.size());
        }
    } // returns at the thread's next step, whatever is left in the queue
    for (const FileData& entry : entries)
        EXPECT_TRUE(allZero(entry.data(), entry.size()));
}

// Sizes around the piece size and the threshold, odd offsets, and copies arriving
// while pages are still being brought in, as the decompressor's output does.
TEST(FillHelper, SharedCopiesLandEveryByteInPlace)
{
    FileData source, target;
    source.resize(12 * MiB + 77);
    fillPattern(source.data(), source.size(), 3);
    target.resize(source.size() + 64);
    FillHelper helper;
    helper.prefault(target.data(), target.size());
    std::size_t at = 0;
    for (const std::size_t size : { std::size_t(100), MiB - 1, MiB, MiB + 1, std::size_t(512) << 10, 3 * MiB + 513, 4 * MiB }) {
        SCOPED_TRACE(size);
        ASSERT_LE(at + 1 + size, source.size());
        helper.copy(target.data() + at + 1, source.data() + at + 1, size);
        EXPECT_TRUE(std::equal(source.data() + at + 1, source.data() + at + 1 + size, target.data() + at + 1));
        EXPECT_EQ(target.data()[at], 0) << "a byte before the copy was written";
        EXPECT_EQ(target.data()[at + 1 + size], 0) << "a byte after the copy was written";
        at += size + 2;
    }
    helper.finish();
}

}
