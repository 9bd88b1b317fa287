// Per-draw data appended to a buffer without waiting for the draws before it.
#include "gfx/gl/StreamBuffer.h"

#include <algorithm>
#include <cstring>

namespace gl {

void StreamBuffer::release()
{
    if (buffer_)
        glDeleteBuffers(1, &buffer_);
    buffer_ = 0;
}

void StreamBuffer::create(std::size_t capacity)
{
    if (!buffer_)
        glGenBuffers(1, &buffer_);
    capacity_ = capacity;
    glBindBuffer(GL_COPY_WRITE_BUFFER, buffer_);
    glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(capacity_), nullptr, GL_STREAM_DRAW);
    head_ = 0;
}

std::size_t StreamBuffer::append(const void* data, std::size_t size, std::size_t alignment)
{
    glBindBuffer(GL_COPY_WRITE_BUFFER, buffer_);
    alignment = std::max<std::size_t>(alignment, 1);
    std::size_t offset = (head_ + alignment - 1) / alignment * alignment;
    if (offset > capacity_ || size > capacity_ - offset) {
        // Fresh storage: the draws that read the old one keep it until they are done.
        capacity_ = std::max(capacity_, size);
        glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(capacity_), nullptr, GL_STREAM_DRAW);
        offset = 0;
    }
    if (size > 0) {
        // Nothing drawn so far reads these bytes: no need to wait for it.
        void* target = glMapBufferRange(GL_COPY_WRITE_BUFFER, GLintptr(offset), GLsizeiptr(size),
            GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
        if (target) {
            std::memcpy(target, data, size);
            glUnmapBuffer(GL_COPY_WRITE_BUFFER);
        } else {
            glBufferSubData(GL_COPY_WRITE_BUFFER, GLintptr(offset), GLsizeiptr(size), data);
        }
    }
    head_ = offset + size;
    return offset;
}

} // namespace gl
