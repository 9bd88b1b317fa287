// A bounds-checked little-endian reader over the bytes of one scene-data file
// (scene, geometry, scenes.bin). Every read past the end throws "Damaged data".
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

class SceneReader {
public:
    SceneReader(const std::uint8_t* data, std::size_t size)
        : data_(data)
        , size_(size)
    {
    }

    std::size_t position() const { return position_; }
    std::size_t size() const { return size_; }
    std::size_t remaining() const { return size_ - position_; }
    bool atEnd() const { return position_ >= size_; }

    // Moves to an absolute offset; an offset past the end is allowed here and
    // fails at the next read, as a record whose length leaves the file does.
    void seek(std::uint64_t offset) { position_ = offset > size_ ? size_ + 1 : std::size_t(offset); }

    void read(void* destination, std::size_t count)
    {
        check(count);
        if (count)
            std::memcpy(destination, data_ + position_, count);
        position_ += count;
    }
    void skip(std::size_t count)
    {
        check(count);
        position_ += count;
    }

    std::uint8_t u8() { return value<std::uint8_t>(); }
    std::uint16_t u16() { return value<std::uint16_t>(); }
    std::uint32_t u32() { return value<std::uint32_t>(); }
    std::int32_t i32() { return value<std::int32_t>(); }
    float f32() { return value<float>(); }

    // A string of the scene file: a one-byte length and that many bytes.
    std::string shortString() { return bytes(u8()); }
    // A string of scenes.bin: a two-byte length and that many bytes.
    std::string longString() { return bytes(u16()); }
    std::string bytes(std::size_t count)
    {
        check(count);
        std::string text(reinterpret_cast<const char*>(data_ + position_), count);
        position_ += count;
        return text;
    }

private:
    template <typename T> T value()
    {
        T result;
        read(&result, sizeof result);
        return result;
    }
    void check(std::size_t count) const
    {
        if (position_ > size_ || count > size_ - position_)
            throw "Damaged data";
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};
