// The data archive's stream: trailer, unscrambling and loading progress.
#include "archive/ArchiveStream.h"

#include "archive/ScrambleKey.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {
std::string& dataFileSetting()
{
    static std::string path;
    return path;
}

constexpr const char* corrupt = "Data file is corrupt";
}

void setArchiveDataFile(std::string path)
{
    dataFileSetting() = std::move(path);
}
const std::string& archiveDataFile()
{
    return dataFileSetting();
}

ArchiveStream::ArchiveStream()
{
    // The running program is opened through its own link rather than by its path,
    // which may be too long for a file name or may since have been replaced.
    open(dataFileSetting().empty() ? std::string("/proc/self/exe") : dataFileSetting(), Layout::scrambled);
}

ArchiveStream::ArchiveStream(const std::string& path, Layout layout)
{
    open(path, layout);
}

ArchiveStream::~ArchiveStream()
{
    close();
}

void ArchiveStream::open(const std::string& path, Layout layout)
{
    scrambled_ = layout == Layout::scrambled;
    if (path.empty())
        throw corrupt;
    file_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file_ < 0)
        throw corrupt;
    posix_fadvise(file_, 0, 0, POSIX_FADV_SEQUENTIAL);
    const off_t size = lseek(file_, 0, SEEK_END);
    if (size < 0) {
        close();
        throw corrupt;
    }
    if (!scrambled_) {
        start_ = 0;
        end_ = std::uint64_t(size);
    } else {
        std::uint8_t trailer[4];
        if (size < 4 || pread(file_, trailer, 4, size - 4) != 4) {
            close();
            throw corrupt;
        }
        end_ = std::uint64_t(size) - 4;
        const std::uint32_t t = std::uint32_t(trailer[0]) | std::uint32_t(trailer[1]) << 8
            | std::uint32_t(trailer[2]) << 16 | std::uint32_t(trailer[3]) << 24;
        const std::uint64_t length = scramble::archiveLength(t);
        // A trailer that belongs to no archive can claim more bytes than the file has.
        if (length > end_) {
            close();
            throw corrupt;
        }
        start_ = end_ - length;
    }
    seek(start_);
}

void ArchiveStream::close()
{
    if (file_ >= 0)
        ::close(file_);
    file_ = -1;
}

std::uint64_t ArchiveStream::tell()
{
    const off_t at = file_ < 0 ? -1 : lseek(file_, 0, SEEK_CUR);
    if (at < 0)
        throw corrupt;
    return std::uint64_t(at);
}

void ArchiveStream::seek(std::uint64_t offset)
{
    const off_t at = file_ < 0 ? -1 : lseek(file_, off_t(offset), SEEK_SET);
    if (at < 0)
        throw corrupt;
    position_ = std::uint64_t(at);
}

void ArchiveStream::read(void* buffer, std::uint32_t count)
{
    if (count == 0)
        return;
    if (file_ < 0)
        throw corrupt;
    // Bytes at or past the trailer, or in front of the archive, are not archive bytes.
    if (position_ < start_ || position_ + count > end_)
        throw corrupt;
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::uint32_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(file_, bytes + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw corrupt;
        done += std::uint32_t(n);
    }
    if (scrambled_)
        scramble::unscramble(bytes, count, position_ - start_);
    position_ += count;

    if (end_ > start_) {
        // 64-bit so that archives beyond 42 MB do not wrap the product.
        const int p = int((position_ - start_) * 100 / (end_ - start_));
        if (p >= lastReported_ + 9) {
            lastReported_ = p;
            if (progress_)
                progress_(p);
        }
    }
}
