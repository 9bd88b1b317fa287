// Archive assembly around the encoder: headers, CRCs, the solid chain.
#include "archive/RarWriter.h"

#include "archive/RarFormat.h"

#include <stdexcept>

namespace {
constexpr std::uint8_t hostWindows = 2;
constexpr std::uint32_t attributeArchive = 0x20;
}

RarWriter::RarWriter(bool solid, std::size_t expectedInput)
    : solid_(solid)
    , encoder_([&] {
        RarEncoder::Settings settings;
        settings.expectedInput = expectedInput;
        return settings;
    }())
{
    out_.assign(rar::marker, rar::marker + sizeof rar::marker);
    std::uint8_t main[rar::mainHeaderSize] = { 0, 0, rar::mainHead };
    rar::put16(&main[3], solid ? rar::mainSolid : 0);
    rar::put16(&main[5], rar::mainHeaderSize);
    // Sealing comes last because the CRC covers everything after the first two bytes; a field
    // changed later would invalidate it.
    rar::sealHeader(main, sizeof main);
    out_.insert(out_.end(), main, main + sizeof main);
}

// Lays out 7 common bytes, 25 fixed bytes and the name, so a 10-byte name gives a 42-byte header.
// The header size field has 16 bits, which limits the name to 65503 bytes.
std::vector<std::uint8_t> RarWriter::fileHeader(const std::string& name, std::uint32_t packedSize,
    std::uint32_t unpackedSize, std::uint32_t fileCrc, std::uint32_t dosTime, std::uint8_t method, std::uint16_t flags)
{
    const std::size_t size = rar::blockHeaderSize + rar::fileFieldsSize + name.size();
    if (size > 0xFFFF)
        throw std::runtime_error("file name too long: " + name);
    std::vector<std::uint8_t> h(size, 0);
    h[2] = rar::fileHead;
    // longBlock announces that data follows the header, with its length in the first field after
    // the common bytes, here packedSize.
    rar::put16(&h[3], flags | rar::longBlock);
    rar::put16(&h[5], std::uint16_t(size));
    std::uint8_t* f = &h[rar::blockHeaderSize];
    rar::put32(f, packedSize);
    rar::put32(f + 4, unpackedSize);
    f[8] = hostWindows;
    rar::put32(f + 9, fileCrc);
    rar::put32(f + 13, dosTime);
    f[17] = rar::unpackVersion;
    f[18] = method;
    rar::put16(f + 19, std::uint16_t(name.size()));
    rar::put32(f + 21, attributeArchive);
    std::copy(name.begin(), name.end(), f + rar::fileFieldsSize);
    rar::sealHeader(h.data(), h.size());
    return h;
}

// Both sizes must fit 32-bit header fields. The CRC is taken over the unpacked data, whichever way
// the file ends up being written.
void RarWriter::addFile(const std::string& name, const std::uint8_t* data, std::size_t size, Method method,
    std::uint32_t dosTime)
{
    if (size > 0xFFFFFFFFu)
        throw std::runtime_error("file too large for the archive: " + name);
    const std::uint32_t crc = rar::crc32(data, size);
    std::vector<std::uint8_t> packed;
    bool compressed = method == Method::compress && size > 0;
    std::uint16_t flags = 0;
    if (compressed) {
        // The first compressed file has no window to continue, so it starts afresh and goes
        // without the solid flag, even in a solid archive. Empty and stored files before it don't
        // count.
        const bool continues = solid_ && anyCompressed_;
        packed = encoder_.compress(data, size, continues);
        // Without solid, a tie is stored too: 100 bytes packed to 100 gain nothing. A solid
        // archive keeps even a larger result, because the encoder's window now includes this file
        // and the next one continues from there.
        if (!solid_ && packed.size() >= size)
            compressed = false;
        else {
            anyCompressed_ = true;
            flags = rar::fileDictionary4M | (continues ? rar::fileSolid : 0);
        }
    }
    if (compressed) {
        const auto h = fileHeader(name, std::uint32_t(packed.size()), std::uint32_t(size), crc, dosTime,
            rar::methodNormal, flags);
        out_.insert(out_.end(), h.begin(), h.end());
        out_.insert(out_.end(), packed.begin(), packed.end());
    } else {
        // Stored data has equal packed and unpacked sizes and needs neither dictionary nor solid
        // flags.
        const auto h = fileHeader(name, std::uint32_t(size), std::uint32_t(size), crc, dosTime, rar::methodStore, 0);
        out_.insert(out_.end(), h.begin(), h.end());
        out_.insert(out_.end(), data, data + size);
    }
}

void RarWriter::addRaw(const std::vector<std::uint8_t>& bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }

std::vector<std::uint8_t> RarWriter::finish()
{
    std::uint8_t end[rar::blockHeaderSize] = { 0, 0, rar::endHead };
    rar::put16(&end[3], 0x4000); // no further volume follows
    rar::put16(&end[5], rar::blockHeaderSize);
    rar::sealHeader(end, sizeof end);
    // Moving hands over the marker and main header as well, and only the constructor writes those,
    // so finish is the last call on a writer.
    std::vector<std::uint8_t> archive = std::move(out_);
    archive.insert(archive.end(), end, end + sizeof end);
    out_.clear();
    return archive;
}
