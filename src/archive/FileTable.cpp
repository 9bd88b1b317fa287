// Walks the RAR blocks of the data archive and extracts every file into memory:
// stored files straight from the stream, compressed ones through the UnRAR library.
#include "archive/FileTable.h"

#include "archive/ArchiveStream.h"
#include "archive/RarDecompressor.h"
#include "archive/RarFormat.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {
constexpr const char* corrupt = "Data file is corrupt";
constexpr const char* unsupportedSettings = "Unsupported archive settings";
constexpr const char* unsupportedMethod = "Unsupported compression method";

constexpr std::size_t maxNameField = 4095;
constexpr std::size_t maxName = 1023;

FileTable*& current()
{
    static FileTable* table = nullptr;
    return table;
}

struct Block {
    std::uint8_t type = 0;
    std::uint16_t flags = 0;
    std::uint16_t headSize = 0;
    std::uint64_t next = 0; // where the following block starts

    // File blocks and new-style sub-blocks only.
    std::vector<std::uint8_t> header;
    std::uint32_t packedSize = 0;
    std::uint32_t unpackedSize = 0;
    std::uint32_t fileCrc = 0;
    std::uint8_t unpackVersion = 0;
    std::uint8_t method = 0;
    std::string name;
};

bool isFileBlock(std::uint8_t type) { return type == rar::fileHead || type == rar::newSubHead; }

Block readBlock(ArchiveStream& stream, std::uint64_t at)
{
    Block b;
    b.header.resize(rar::blockHeaderSize);
    stream.seek(at);
    stream.read(b.header.data(), rar::blockHeaderSize);
    b.type = b.header[2];
    b.flags = rar::u16(&b.header[3]);
    b.headSize = rar::u16(&b.header[5]);
    // A header shorter than its own first fields would never move the walk on.
    if (b.headSize < rar::blockHeaderSize)
        throw corrupt;
    b.next = at + b.headSize;
    if (!isFileBlock(b.type))
        return b;

    const std::size_t fixed = rar::blockHeaderSize + rar::fileFieldsSize + ((b.flags & rar::fileLarge) ? 8 : 0);
    if (b.headSize < fixed)
        throw corrupt;
    b.header.resize(b.headSize);
    stream.read(b.header.data() + rar::blockHeaderSize, b.headSize - std::uint32_t(rar::blockHeaderSize));
    const std::uint8_t* f = b.header.data() + rar::blockHeaderSize;
    b.packedSize = rar::u32(f);
    b.unpackedSize = rar::u32(f + 4);
    b.fileCrc = rar::u32(f + 9);
    b.unpackVersion = f[17];
    b.method = f[18];
    const std::size_t nameSize = std::min<std::size_t>(rar::u16(f + 19), maxNameField);
    if (fixed + nameSize > b.headSize)
        throw corrupt;
    const char* name = reinterpret_cast<const char*>(b.header.data() + fixed);
    const std::size_t length = std::min({ std::size_t(std::find(name, name + nameSize, '\0') - name), maxName });
    b.name.assign(name, length);
    if (b.type == rar::fileHead)
        b.name = FileTable::fileBlockName(b.name);
    // Only the low 32 bits of the packed size move the walk.
    b.next += b.packedSize;
    return b;
}
}

FileTable::FileTable()
{
    ArchiveStream stream;
    extract(stream);
    registerSelf();
}

FileTable::FileTable(ArchiveStream& stream)
{
    extract(stream);
    registerSelf();
}

FileTable::FileTable(Entries entries)
{
    for (auto& [name, data] : entries)
        entries_[fileBlockName(name)] = std::move(data);
    registerSelf();
}

FileTable::~FileTable()
{
    if (current() == this)
        current() = previous_;
}

void FileTable::registerSelf()
{
    previous_ = current();
    current() = this;
}

FileTable* theFileTable() { return current(); }

std::string FileTable::fileBlockName(std::string_view name)
{
    // Names are UTF-8 here, whose multi-byte characters never contain '/' or A-Z
    // bytes, so a byte-wise pass keeps them whole.
    std::string out(name);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        else if (c == '/')
            c = '\\';
    }
    return out;
}

bool FileTable::take(std::string_view name, FileData& out)
{
    // Names in folders are looked up with either separator, as the tools accept both.
    const auto found = entries_.find(fileBlockName(name));
    if (found == entries_.end())
        return false;
    out = std::move(found->second);
    found->second.clear();
    return true;
}

void FileTable::extract(ArchiveStream& stream)
{
    std::uint8_t mark[sizeof rar::marker];
    stream.read(mark, sizeof mark);
    if (std::memcmp(mark, rar::marker, sizeof mark) != 0)
        throw corrupt;

    const std::uint64_t p0 = stream.tell();
    std::uint8_t main[rar::mainHeaderSize];
    stream.read(main, rar::blockHeaderSize);
    if (main[2] != rar::mainHead)
        throw corrupt;
    stream.read(main + rar::blockHeaderSize, rar::mainHeaderSize - rar::blockHeaderSize);
    const std::uint16_t mainFlags = rar::u16(&main[3]);
    if (mainFlags & (rar::mainVolume | rar::mainLock | rar::mainPassword))
        throw unsupportedSettings;

    // The decompressor sees a plain main header: only the solid flag matters to it.
    std::uint8_t cleanMain[rar::mainHeaderSize] = { 0, 0, rar::mainHead };
    rar::put16(&cleanMain[3], mainFlags & rar::mainSolid);
    rar::put16(&cleanMain[5], rar::mainHeaderSize);
    std::unique_ptr<RarDecompressor> decompressor;

    const std::uint64_t archiveEnd = stream.end();
    Block block = readBlock(stream, p0 + rar::u16(&main[5]));
    while (block.type != rar::endHead) {
        std::uint64_t next = block.next;
        if (isFileBlock(block.type)) {
            if (block.flags & (rar::fileSplitBefore | rar::fileSplitAfter | rar::filePassword))
                throw unsupportedSettings;
            if (block.unpackVersion != rar::unpackVersion)
                throw unsupportedMethod;
            const bool stored = block.method == rar::methodStore;
            // Sizes beyond the data are refused before anything is allocated.
            if (block.next > archiveEnd || (stored && block.packedSize != block.unpackedSize))
                throw corrupt;
            FileData& entry = entries_[block.name];
            try {
                entry.resize(block.unpackedSize);
            } catch (const std::bad_alloc&) {
                throw corrupt;
            }
            stream.seek(block.next - block.packedSize);
            if (stored) {
                // The decompressor checks what it unpacks; stored bytes are checked here.
                stream.read(entry.data(), block.unpackedSize);
                if (rar::crc32(entry.data(), entry.size()) != block.fileCrc)
                    throw corrupt;
            } else {
                if (!decompressor)
                    decompressor = std::make_unique<RarDecompressor>(cleanMain, sizeof cleanMain);
                decompressor->extract(std::move(block.header), block.packedSize, stream, entry);
            }
        } else if (block.type == rar::mainHead) {
            throw corrupt;
        } else if (block.type == rar::commentHead || block.type == rar::avHead || block.type == rar::protectHead
            || block.type == rar::signHead) {
            // Skipped by their header alone.
        } else if (block.flags & rar::longBlock) {
            std::uint8_t addSize[4];
            stream.read(addSize, 4);
            next += rar::u32(addSize);
        }
        block = readBlock(stream, next);
    }
}
