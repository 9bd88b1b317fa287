// Per-draw data appended to buffers without waiting for the draws before it.
#include "gfx/gl/StreamBuffer.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace gl {

// Starts with release(), so calling it again replaces the old buffers instead of leaking them.
void StreamBuffer::create(std::size_t capacity)
{
    release();
    glGenBuffers(kBuffers, buffers_);
    for (int i = 0; i < kBuffers; ++i) {
        glBindBuffer(GL_COPY_WRITE_BUFFER, buffers_[i]);
        glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(capacity), nullptr, GL_STREAM_DRAW);
        capacities_[i] = capacity;
    }
    current_ = 0;
    head_ = 0;
}

void StreamBuffer::release()
{
    for (int i = 0; i < kBuffers; ++i) {
        if (fences_[i])
            glDeleteSync(fences_[i]);
        fences_[i] = nullptr;
    }
    // The names are generated together, so the first one tells whether any exist.
    if (buffers_[0])
        glDeleteBuffers(kBuffers, buffers_);
    std::fill(std::begin(buffers_), std::end(buffers_), 0u);
}

void StreamBuffer::moveToNextBuffer(std::size_t needed)
{
    // Placed behind the commands issued so far, so waiting on it later covers the draws that read
    // the buffer being left.
    fences_[current_] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    current_ = (current_ + 1) % kBuffers;
    // The flush bit makes sure the fence reaches the GPU; an unflushed one might never signal.
    if (fences_[current_]) {
        // As a rule long done: the buffer was filled three buffers ago.
        glClientWaitSync(fences_[current_], GL_SYNC_FLUSH_COMMANDS_BIT, GL_TIMEOUT_IGNORED);
        glDeleteSync(fences_[current_]);
        fences_[current_] = nullptr;
    }
    // A piece larger than the buffer enlarges just this one, and it keeps the new size.
    if (needed > capacities_[current_]) {
        glBindBuffer(GL_COPY_WRITE_BUFFER, buffers_[current_]);
        glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(needed), nullptr, GL_STREAM_DRAW);
        capacities_[current_] = needed;
    }
    head_ = 0;
}

std::size_t StreamBuffer::append(const void* data, std::size_t size, std::size_t alignment)
{
    alignment = std::max<std::size_t>(alignment, 1);
    // Rounds up by division so any alignment works: head 100 with stride 24 gives 123 / 24 * 24 =
    // 120.
    std::size_t offset = (head_ + alignment - 1) / alignment * alignment;
    // Testing the offset first keeps the subtraction from wrapping.
    if (offset > capacities_[current_] || size > capacities_[current_] - offset) {
        moveToNextBuffer(size);
        // Zero is a multiple of any alignment.
        offset = 0;
    }
    glBindBuffer(GL_COPY_WRITE_BUFFER, buffers_[current_]);
    if (size > 0) {
        // Nothing drawn since this buffer was last free reads these bytes.
        void* target = glMapBufferRange(GL_COPY_WRITE_BUFFER, GLintptr(offset), GLsizeiptr(size),
            GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
        if (target) {
            std::memcpy(target, data, size);
            glUnmapBuffer(GL_COPY_WRITE_BUFFER);
        } else {
            // Mapping can fail; this slower path still delivers the data.
            glBufferSubData(GL_COPY_WRITE_BUFFER, GLintptr(offset), GLsizeiptr(size), data);
        }
    }
    head_ = offset + size;
    return offset;
}

} // namespace gl
