// A file's bytes as extracted from the data archive: one owned, growable buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

class FileData {
public:
    FileData() = default;
    FileData(const void* bytes, std::size_t size);
    explicit FileData(std::string_view text) : FileData(text.data(), text.size()) { }
    FileData(FileData&& other) noexcept;
    FileData& operator=(FileData&& other) noexcept;
    FileData(const FileData&) = delete;
    FileData& operator=(const FileData&) = delete;
    ~FileData();

    // New bytes are zero; fresh memory stays untouched until written. Throws
    // std::bad_alloc when the memory is not there.
    void resize(std::size_t size);
    // Frees the bytes.
    void clear();

    std::uint8_t* data() { return begin_; }
    const std::uint8_t* data() const { return begin_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::uint8_t* begin() { return begin_; }
    std::uint8_t* end() { return begin_ + size_; }
    const std::uint8_t* begin() const { return begin_; }
    const std::uint8_t* end() const { return begin_ + size_; }
    std::string_view view() const { return { reinterpret_cast<const char*>(begin_), size_ }; }

private:
    std::uint8_t* begin_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};
