// The constants that hide the data archive inside the program file, shared by the
// player (which unscrambles) and demopack (which scrambles).
#pragma once

#include <cstddef>
#include <cstdint>

namespace scramble {

// Trailer T = (N * trailerDivisor) XOR trailerMask, N being the archive length.
constexpr std::uint32_t trailerMask = 0x6D51C3A7u;
constexpr std::uint32_t trailerDivisor = 3;
// Bit count of the 8-bit rotation applied to every archive byte.
constexpr unsigned rotation = 3;

// The largest archive whose length the trailer can carry.
constexpr std::uint32_t maxArchiveLength = 0xFFFFFFFFu / trailerDivisor;

constexpr std::uint32_t archiveLength(std::uint32_t trailer) { return (trailer ^ trailerMask) / trailerDivisor; }
constexpr std::uint32_t trailerFor(std::uint32_t length) { return (length * trailerDivisor) ^ trailerMask; }

// key is the byte's offset from the archive's first byte, modulo 256.
constexpr std::uint8_t unscrambleByte(std::uint8_t b, std::uint8_t key)
{
    const std::uint8_t x = std::uint8_t(b ^ key);
    const std::uint8_t rotated = std::uint8_t((x << rotation) | (x >> (8 - rotation)));
    return std::uint8_t(rotated - key);
}

constexpr std::uint8_t scrambleByte(std::uint8_t c, std::uint8_t key)
{
    const std::uint8_t y = std::uint8_t(c + key);
    const std::uint8_t rotated = std::uint8_t((y >> rotation) | (y << (8 - rotation)));
    return std::uint8_t(rotated ^ key);
}

// In place over a range whose first byte lies archiveOffset bytes into the archive.
inline void unscramble(std::uint8_t* bytes, std::size_t count, std::uint64_t archiveOffset)
{
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = unscrambleByte(bytes[i], std::uint8_t(archiveOffset + i));
}

inline void scramble(std::uint8_t* bytes, std::size_t count, std::uint64_t archiveOffset)
{
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = scrambleByte(bytes[i], std::uint8_t(archiveOffset + i));
}

static_assert(trailerDivisor > 0 && rotation >= 1 && rotation <= 7);
static_assert(archiveLength(trailerFor(123456)) == 123456);
static_assert(unscrambleByte(scrambleByte(0xA5, 0x3C), 0x3C) == 0xA5);

} // namespace scramble
