// GL buffers that the device appends per-draw data to: vertices and indices of the UP
// draws, and each new version of the uniform blocks.
#pragma once

#include <epoxy/gl.h>

#include <cstddef>

namespace gl {

// Each piece goes to bytes that no draw reads, through an unsynchronised mapping, so a
// write never waits for the draws before it. (glBufferSubData into a buffer the driver
// still holds makes llvmpipe rasterize and finish everything drawn so far, once per call:
// with a draw per particle, that was most of a frame.) When one buffer is full the next
// of a few takes over, once the draws that last read it are done; buffers are never
// reallocated in the steady state, since renewing megabytes of storage costs a frame
// its page faults.
class StreamBuffer {
public:
    static constexpr int kBuffers = 4;

    StreamBuffer() = default;
    StreamBuffer(const StreamBuffer&) = delete;
    StreamBuffer& operator=(const StreamBuffer&) = delete;

    // Both need the device's context current; `capacity` is each buffer's.
    void create(std::size_t capacity);
    void release();
    // Copies `size` bytes at the next multiple of `alignment` (which need not be a power
    // of two: a vertex stride makes the offset a whole vertex index) and returns that
    // offset in the buffer name() now gives.
    std::size_t append(const void* data, std::size_t size, std::size_t alignment);
    GLuint name() const { return buffers_[current_]; }

private:
    void moveToNextBuffer(std::size_t needed);

    GLuint buffers_[kBuffers] = {};
    GLsync fences_[kBuffers] = {}; // after the last draw that read each buffer
    std::size_t capacities_[kBuffers] = {};
    int current_ = 0;
    std::size_t head_ = 0;
};

} // namespace gl
