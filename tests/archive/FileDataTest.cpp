// FileData growth and reuse across the heap and mapped sizes, and the page prefaulter
// that works on large entries while they are filled.
#include "archive/FileData.h"
#include "archive/PagePrefaulter.h"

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

TEST(PagePrefaulter, LeavesContentsAsTheyAreAndFinishesItsQueue)
{
    FileData first, second;
    first.resize(9 * MiB + 123);
    second.resize(5 * MiB);
    fillPattern(first.data(), first.size(), 1);
    {
        PagePrefaulter prefaulter;
        prefaulter.add(first.data(), first.size());
        prefaulter.add(second.data(), second.size());
        // The writer works on the second range while the thread may be doing the same.
        fillPattern(second.data(), second.size(), 2);
        prefaulter.finish();
        EXPECT_TRUE(hasPattern(first.data(), first.size(), 1));
        EXPECT_TRUE(hasPattern(second.data(), second.size(), 2));

        // After finish() a range may be freed and a new one queued.
        first.clear();
        first.resize(3 * MiB);
        prefaulter.add(first.data(), first.size());
        prefaulter.add(second.data() + 1, 4096); // below the minimum: ignored
    }
    EXPECT_TRUE(allZero(first.data(), first.size()));
    EXPECT_TRUE(hasPattern(second.data(), second.size(), 2));
}

TEST(PagePrefaulter, StopsWithWorkStillQueued)
{
    std::vector<FileData> entries(8);
    {
        PagePrefaulter prefaulter;
        for (FileData& entry : entries) {
            entry.resize(8 * MiB);
            prefaulter.add(entry.data(), entry.size());
        }
    } // returns at the thread's next step, whatever is left in the queue
    for (const FileData& entry : entries)
        EXPECT_TRUE(allZero(entry.data(), entry.size()));
}

}
