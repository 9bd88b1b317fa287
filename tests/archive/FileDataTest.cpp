// FileData growth and reuse across the heap and mapped sizes (large buffers are their
// own mappings, rounded up to whole huge pages where that costs little).
#include "archive/FileData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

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

}
