// A GL buffer that the device appends per-draw data to: vertices and indices of the UP
// draws, and each new version of the uniform blocks.
#pragma once

#include <epoxy/gl.h>

#include <cstddef>

namespace gl {

// Each piece goes to bytes not written since the storage was last renewed, through an
// unsynchronised mapping; when the buffer is full its storage is orphaned. So a write
// never waits for draws that still read earlier pieces. (glBufferSubData into a buffer
// the driver still holds makes llvmpipe rasterize and finish everything drawn so far,
// once per call: with a draw per particle, that was most of a frame.)
class StreamBuffer {
public:
    StreamBuffer() = default;
    StreamBuffer(const StreamBuffer&) = delete;
    StreamBuffer& operator=(const StreamBuffer&) = delete;

    // Both need the device's context current.
    void create(std::size_t capacity);
    void release();
    // Copies `size` bytes into the buffer at the next multiple of `alignment` (which need
    // not be a power of two: a vertex stride makes the offset a whole vertex index);
    // returns that offset.
    std::size_t append(const void* data, std::size_t size, std::size_t alignment);
    GLuint name() const { return buffer_; }

private:
    GLuint buffer_ = 0;
    std::size_t capacity_ = 0;
    std::size_t head_ = 0;
};

} // namespace gl
