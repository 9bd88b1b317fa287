// The way every loader reads a file taken from the file table: sequential typed
// little-endian reads, each checked against the end ("Damaged data").
#pragma once

#include "archive/FileData.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

static_assert(std::endian::native == std::endian::little, "ByteReader copies raw little-endian bytes");

class ByteReader {
public:
    explicit ByteReader(FileData data) : data_(std::move(data)) { }

    // Copies count bytes and advances; past the end throws "Damaged data" and moves nothing.
    void read(void* destination, std::uint32_t count)
    {
        if (std::uint64_t(position_) + count > data_.size())
            throw "Damaged data";
        if (count)
            std::memcpy(destination, data_.data() + position_, count);
        position_ += count;
    }

    std::uint8_t readU8() { return value<std::uint8_t>(); }
    std::uint16_t readU16() { return value<std::uint16_t>(); }
    std::int16_t readI16() { return value<std::int16_t>(); }
    std::uint32_t readU32() { return value<std::uint32_t>(); }
    std::int32_t readI32() { return value<std::int32_t>(); }
    float readFloat() { return value<float>(); }

    std::uint32_t position() const { return position_; }
    std::size_t size() const { return data_.size(); }
    std::size_t remaining() const { return data_.size() - position_; }
    const FileData& data() const { return data_; }

private:
    // The bytes are little-endian on disk and in memory on every target we build for.
    template <typename T> T value()
    {
        T v;
        read(&v, sizeof v);
        return v;
    }

    FileData data_;
    std::uint32_t position_ = 0;
};
