// Block types, flags and the CRC of the RAR 2.x/3.x archive format, as the reader and
// the writer of the data archive use them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rar {

constexpr std::uint8_t marker[7] = { 0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00 };

constexpr std::uint8_t mainHead = 0x73;
constexpr std::uint8_t fileHead = 0x74;
constexpr std::uint8_t commentHead = 0x75;
constexpr std::uint8_t avHead = 0x76;
constexpr std::uint8_t subHead = 0x77;
constexpr std::uint8_t protectHead = 0x78;
constexpr std::uint8_t signHead = 0x79;
constexpr std::uint8_t newSubHead = 0x7A;
constexpr std::uint8_t endHead = 0x7B;

constexpr std::uint16_t mainVolume = 0x0001;
constexpr std::uint16_t mainSolid = 0x0008;
constexpr std::uint16_t mainLock = 0x0004;
constexpr std::uint16_t mainPassword = 0x0080;

constexpr std::uint16_t fileSplitBefore = 0x0001;
constexpr std::uint16_t fileSplitAfter = 0x0002;
constexpr std::uint16_t filePassword = 0x0004;
constexpr std::uint16_t fileSolid = 0x0010;
constexpr std::uint16_t fileDictionary4M = 0x00C0;
constexpr std::uint16_t fileLarge = 0x0100;
constexpr std::uint16_t longBlock = 0x8000;

constexpr std::uint8_t unpackVersion = 29;
constexpr std::uint8_t methodStore = 0x30;
constexpr std::uint8_t methodNormal = 0x33;

// Header sizes: the 7 bytes every block starts with, and a file block's fixed fields.
constexpr std::size_t blockHeaderSize = 7;
constexpr std::size_t fileFieldsSize = 25;
constexpr std::size_t mainHeaderSize = 13;

// CRC-32 (IEEE, reflected); headers carry its low 16 bits.
std::uint32_t crc32(const void* bytes, std::size_t size, std::uint32_t crc = 0);

inline std::uint16_t u16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
inline std::uint32_t u32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
inline void put16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
inline void put32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

// Stores the header CRC of a complete header (its first two bytes).
inline void sealHeader(std::uint8_t* header, std::size_t size)
{
    put16(header, std::uint16_t(crc32(header + 2, size - 2)));
}

} // namespace rar
