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
constexpr std::size_t hugePage = std::size_t(2) << 20;

// The mapping's length for size bytes. Rounding up to whole huge pages lets the last
// partial one be a huge page too (one fault instead of up to 511), but only where
// that costs little memory against the file's size.
std::size_t mappedLength(std::size_t size)
{
    const std::size_t rounded = (size + hugePage - 1) & ~(hugePage - 1);
    return rounded - size <= size / 16 ? rounded : size;
}

// Returns the new buffer and sets capacity to the bytes it really holds.
std::uint8_t* allocate(std::size_t size, std::size_t& capacity)
{
    if (size < mappedFrom) {
        capacity = size;
        return static_cast<std::uint8_t*>(std::calloc(size, 1));
    }
    capacity = mappedLength(size);
    void* p = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    madvise(p, capacity, MADV_HUGEPAGE);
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
    std::size_t capacity = 0;
    auto* grown = allocate(size, capacity);
    if (!grown)
        throw std::bad_alloc();
    if (size_)
        std::memcpy(grown, begin_, size_);
    release(begin_, capacity_);
    begin_ = grown;
    size_ = size;
    capacity_ = capacity;
}

void FileData::clear()
{
    release(begin_, capacity_);
    begin_ = nullptr;
    size_ = capacity_ = 0;
}
