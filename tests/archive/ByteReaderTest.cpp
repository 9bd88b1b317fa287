// ByteReader: little-endian typed reads and the "Damaged data" bound.
#include "archive/ByteReader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

std::string thrown(const std::function<void()>& action)
{
    try {
        action();
    } catch (const char* text) {
        return text;
    }
    return "no error";
}

FileData bytes(std::initializer_list<std::uint8_t> list) { return FileData(std::data(list), list.size()); }

} // namespace

TEST(ByteReader, TypedReadsAreLittleEndian)
{
    // The values lie at offsets 0, 1, 3, 7 and 11, so the wider ones are read unaligned. FE FF FF
    // FF is -2, and 00 00 80 3F is 0x3F800000, the float 1.0. That makes 15 bytes, and AA is the
    // sixteenth.
    ByteReader r(bytes({ 0x7F, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x3F, 0xAA }));
    EXPECT_EQ(r.readU8(), 0x7F);
    EXPECT_EQ(r.readU16(), 0x1234);
    EXPECT_EQ(r.readU32(), 0x12345678u);
    EXPECT_EQ(r.readI32(), -2);
    EXPECT_EQ(r.readFloat(), 1.0f);
    EXPECT_EQ(r.position(), 15u);
    std::uint8_t last = 0;
    r.read(&last, 1);
    EXPECT_EQ(last, 0xAA);
    EXPECT_EQ(r.remaining(), 0u);
}

TEST(ByteReader, ReadsPastTheEndFailAndLeaveThePosition)
{
    ByteReader r(FileData(std::string(10, 'x')));
    std::uint8_t buffer[16];
    r.read(buffer, 8);
    EXPECT_EQ(r.readU16(), 0x7878);
    // The first reader has used up its ten bytes. The new one stops with two left, too few for a
    // four-byte value.
    r = ByteReader(FileData(std::string(10, 'x')));
    r.read(buffer, 8);
    EXPECT_EQ(thrown([&] { r.readU32(); }), "Damaged data");
    EXPECT_EQ(r.position(), 8u);
    EXPECT_EQ(thrown([&] { r.readFloat(); }), "Damaged data");
    // A count that wraps a 32-bit sum must not slip past the check.
    EXPECT_EQ(thrown([&] { r.read(buffer, 0xFFFFFFFFu); }), "Damaged data");
    // The largest signed 32-bit count: added to position 8 it would turn negative in signed
    // arithmetic. The count before it would wrap to 7, which is within the ten bytes.
    EXPECT_EQ(thrown([&] { r.read(buffer, 0x7FFFFFFFu); }), "Damaged data");
    EXPECT_EQ(r.position(), 8u);
    // The failed reads took nothing, so the last two bytes are still there.
    r.read(buffer, 0);
    r.read(buffer, 2);
    EXPECT_EQ(thrown([&] { r.readU8(); }), "Damaged data");
}

TEST(ByteReader, EmptyDataFailsAtTheFirstRead)
{
    // Braces, because with parentheses this line would declare a function.
    ByteReader r { FileData() };
    EXPECT_EQ(thrown([&] { r.readU8(); }), "Damaged data");
    EXPECT_EQ(thrown([&] { r.readI16(); }), "Damaged data");
}
