// Writes RAR 2.9 archives: marker, main header, one file block per file (stored, or
// compressed by our version-29 encoder, optionally solid) and the end block.
#pragma once

#include "archive/RarEncoder.h"

#include <cstdint>
#include <string>
#include <vector>

class RarWriter {
public:
    enum class Method { store, compress };

    // solid: every compressed file after the first continues the previous one's window.
    // expectedInput: the bytes of all files to come, when known (sizes the encoder).
    explicit RarWriter(bool solid = false, std::size_t expectedInput = 0);

    // name as stored (backslash separators); dosTime in MS-DOS date/time format.
    // A compressed file falls back to storing when that is smaller, except in solid
    // archives, where every non-empty file goes through the encoder.
    void addFile(const std::string& name, const std::uint8_t* data, std::size_t size, Method method,
        std::uint32_t dosTime = 0x21000000u);
    // Appends bytes as they are (blocks of other kinds, damaged blocks in tests).
    void addRaw(const std::vector<std::uint8_t>& bytes);
    // The archive with its end block.
    std::vector<std::uint8_t> finish();

    const std::vector<std::uint8_t>& bytes() const { return out_; }

    // A complete file block header for the given fields (with its CRC).
    static std::vector<std::uint8_t> fileHeader(const std::string& name, std::uint32_t packedSize,
        std::uint32_t unpackedSize, std::uint32_t fileCrc, std::uint32_t dosTime, std::uint8_t method,
        std::uint16_t flags);

private:
    bool solid_;
    bool anyCompressed_ = false;
    RarEncoder encoder_;
    std::vector<std::uint8_t> out_;
};
