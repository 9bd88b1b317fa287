// Decompression of version-29 file data through the UnRAR library. The library reads
// archives by name only, so it is handed an in-memory file (memfd) holding a clean
// archive of just the compressed files, appended one at a time in archive order; it
// keeps its window across them, which is what solid archives need.
#pragma once

#include "archive/FileData.h"

#include <cstdint>
#include <vector>

class ArchiveStream;

class RarDecompressor {
public:
    // mainHeader: the archive's main header as read (its flags tell solid archives).
    explicit RarDecompressor(const std::uint8_t* mainHeader, std::size_t size);
    ~RarDecompressor();
    RarDecompressor(const RarDecompressor&) = delete;
    RarDecompressor& operator=(const RarDecompressor&) = delete;

    // header: the file block's whole header as read. The packed bytes are read from the
    // stream at its current position; the unpacked bytes go straight into entry, which
    // is already unpackedSize bytes long. Anything but a complete, intact file throws
    // "Data file is corrupt".
    void extract(std::vector<std::uint8_t> header, std::uint32_t packedSize, ArchiveStream& stream, FileData& entry);

private:
    void append(const std::uint8_t* bytes, std::size_t size);
    void open();

    int memfd_ = -1;
    std::uint64_t written_ = 0;
    void* archive_ = nullptr;
};
