// CRC-32 of archive headers and file contents, eight bytes per step.
#include "archive/RarFormat.h"

#include <array>

namespace rar {
namespace {
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

// Table k holds what byte i contributes to the CRC once k more zero bytes have followed it; table
// 0 is the ordinary bytewise table, and each further one advances the previous by one zero byte.
constexpr Tables makeTables()
{
    Tables t {};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    for (std::uint32_t i = 0; i < 256; ++i)
        for (int k = 1; k < 8; ++k)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr Tables tables = makeTables();
}

std::uint32_t crc32(const void* bytes, std::size_t size, std::uint32_t crc)
{
    auto* p = static_cast<const std::uint8_t*>(bytes);
    // Inverting on entry and exit lets an earlier result be passed back as crc to continue over
    // the next piece; with size 0 it returns unchanged.
    crc = ~crc;
    while (size >= 8) {
        const std::uint32_t a = crc ^ u32(p);
        const std::uint32_t b = u32(p + 4);
        // The first byte has seven after it in this step, hence table 7; the eighth has none,
        // hence table 0.
        crc = tables[7][a & 0xFF] ^ tables[6][(a >> 8) & 0xFF] ^ tables[5][(a >> 16) & 0xFF] ^ tables[4][a >> 24]
            ^ tables[3][b & 0xFF] ^ tables[2][(b >> 8) & 0xFF] ^ tables[1][(b >> 16) & 0xFF] ^ tables[0][b >> 24];
        p += 8;
        size -= 8;
    }
    while (size--)
        crc = tables[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

} // namespace rar
