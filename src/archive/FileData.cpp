// Owned byte buffers of extracted files.
#include "archive/FileData.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <utility>

namespace {
// Large files get their own mapping with huge pages: page faults dominate the cost of
// filling hundreds of megabytes when every 4 KiB page faults separately.
constexpr std::size_t mappedFrom = std::size_t(1) << 20;

std::uint8_t* allocate(std::size_t size)
{
    if (size < mappedFrom)
        return static_cast<std::uint8_t*>(std::calloc(size, 1));
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    madvise(p, size, MADV_HUGEPAGE);
    return static_cast<std::uint8_t*>(p);
}

void release(std::uint8_t* p, std::size_t capacity)
{
    if (!p)
        return;
    if (capacity < mappedFrom)
        std::free(p);
    else
        munmap(p, capacity);
}
}

FileData::FileData(const void* bytes, std::size_t size)
{
    resize(size);
    if (size)
        std::memcpy(begin_, bytes, size);
}

FileData::FileData(FileData&& other) noexcept
    : begin_(std::exchange(other.begin_, nullptr))
    , size_(std::exchange(other.size_, 0))
    , capacity_(std::exchange(other.capacity_, 0))
{
}

FileData& FileData::operator=(FileData&& other) noexcept
{
    if (this != &other) {
        clear();
        begin_ = std::exchange(other.begin_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

FileData::~FileData() { release(begin_, capacity_); }

void FileData::resize(std::size_t size)
{
    if (size <= capacity_) {
        if (size > size_)
            std::memset(begin_ + size_, 0, size - size_);
        size_ = size;
        return;
    }
    // Fresh memory is zero and stays untouched until written.
    auto* grown = allocate(size);
    if (!grown)
        throw std::bad_alloc();
    if (size_)
        std::memcpy(grown, begin_, size_);
    release(begin_, capacity_);
    begin_ = grown;
    size_ = capacity_ = size;
}

void FileData::clear()
{
    release(begin_, capacity_);
    begin_ = nullptr;
    size_ = capacity_ = 0;
}
