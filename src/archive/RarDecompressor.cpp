// Feeds compressed files to the UnRAR library and collects their output in place.
#include "archive/RarDecompressor.h"

#include "archive/ArchiveStream.h"
#include "archive/RarFormat.h"
#include "archive/UnrarApi.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {
constexpr const char* corrupt = "Data file is corrupt";

// Where the library's output of the current file goes; output past the entry's size
// is counted but dropped.
struct Sink {
    std::uint8_t* out = nullptr;
    std::size_t spaceLeft = 0;
    std::uint64_t produced = 0;
};

int callback(unsigned int msg, unrar::LPARAM userData, unrar::LPARAM p1, unrar::LPARAM p2)
{
    if (msg != unrar::UCM_PROCESSDATA)
        return -1; // no passwords, no further volumes
    auto* sink = reinterpret_cast<Sink*>(userData);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(p1);
    const std::size_t count = std::size_t(p2);
    const std::size_t n = std::min(count, sink->spaceLeft);
    if (n) {
        std::memcpy(sink->out, bytes, n);
        sink->out += n;
        sink->spaceLeft -= n;
    }
    sink->produced += count;
    return 1;
}
}

RarDecompressor::RarDecompressor(const std::uint8_t* mainHeader, std::size_t size)
{
    memfd_ = memfd_create("moonquarry-archive", MFD_CLOEXEC);
    if (memfd_ < 0)
        throw corrupt;
    append(rar::marker, sizeof rar::marker);
    std::vector<std::uint8_t> main(mainHeader, mainHeader + size);
    rar::sealHeader(main.data(), main.size());
    append(main.data(), main.size());
}

RarDecompressor::~RarDecompressor()
{
    if (archive_)
        RARCloseArchive(archive_);
    if (memfd_ >= 0)
        close(memfd_);
}

void RarDecompressor::append(const std::uint8_t* bytes, std::size_t size)
{
    while (size) {
        const ssize_t n = pwrite(memfd_, bytes, size, off_t(written_));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw corrupt;
        bytes += n;
        size -= std::size_t(n);
        written_ += std::uint64_t(n);
    }
}

void RarDecompressor::open()
{
    std::string name = "/proc/self/fd/" + std::to_string(memfd_);
    unrar::RAROpenArchiveDataEx data {};
    data.ArcName = name.data();
    data.OpenMode = unrar::RAR_OM_EXTRACT;
    archive_ = RAROpenArchiveEx(&data);
    if (!archive_ || data.OpenResult != unrar::ERAR_SUCCESS) {
        if (archive_)
            RARCloseArchive(archive_);
        archive_ = nullptr;
        throw corrupt;
    }
}

void RarDecompressor::extract(std::vector<std::uint8_t> header, std::uint32_t packedSize, ArchiveStream& stream, FileData& entry)
{
    // The library checks header CRCs and skips anything but file blocks, where the
    // block walk checks no CRC and also extracts new-style sub-blocks: it is shown
    // every block as a file block with a fresh CRC.
    header[2] = rar::fileHead;
    rar::sealHeader(header.data(), header.size());
    append(header.data(), header.size());

    const std::uint64_t dataAt = written_;
    // Every byte of the buffer is read into before it is used: no need to clear it.
    const std::uint32_t bufferSize = std::min<std::uint32_t>(packedSize, 1u << 20);
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(bufferSize);
    for (std::uint32_t left = packedSize; left;) {
        const std::uint32_t n = std::min(left, bufferSize);
        stream.read(buffer.get(), n);
        append(buffer.get(), n);
        left -= n;
    }

    if (!archive_)
        open();
    auto info = std::make_unique<unrar::RARHeaderDataEx>();
    if (RARReadHeaderEx(archive_, info.get()) != unrar::ERAR_SUCCESS || info->PackSize != packedSize
        || info->UnpSize != std::uint32_t(entry.size()))
        throw corrupt;

    Sink sink { entry.data(), entry.size(), 0 };
    RARSetCallback(archive_, callback, reinterpret_cast<unrar::LPARAM>(&sink));
    const int result = RARProcessFile(archive_, unrar::RAR_TEST, nullptr, nullptr);
    RARSetCallback(archive_, nullptr, 0);
    if (result != unrar::ERAR_SUCCESS || sink.spaceLeft != 0)
        throw corrupt;

    // The library is done with these bytes: give their memory back.
    fallocate(memfd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(dataAt), off_t(packedSize));
}
