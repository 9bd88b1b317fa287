// Populates queued ranges with MADV_POPULATE_WRITE, a few megabytes per step.
#include "archive/PagePrefaulter.h"

#include <cerrno>
#include <sched.h>
#include <cstdint>
#include <sys/mman.h>
#include <system_error>
#include <unistd.h>

namespace {
// Small enough that a stop request or the writer catching up is noticed soon.
constexpr std::size_t step = std::size_t(4) << 20;

// With a single processor the thread would only take turns with the writer.
bool worthAThread()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) > 1;
}

std::size_t pageSize()
{
    static const std::size_t size = std::size_t(sysconf(_SC_PAGESIZE));
    return size;
}
}

PagePrefaulter::~PagePrefaulter()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void PagePrefaulter::add(void* bytes, std::size_t size)
{
    static const bool useThread = worthAThread();
    if (size < minimumSize || !useThread)
        return;
    // Whole pages inside the range only: the page holding a neighbour's bytes is not ours.
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(bytes) + pageSize() - 1) & ~(pageSize() - 1);
    const std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(bytes) + size) & ~(pageSize() - 1);
    if (last <= first)
        return;
    {
        std::lock_guard lock(mutex_);
        if (failed_)
            return;
        queue_.push_back({ reinterpret_cast<char*>(first), last - first });
    }
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // No second thread: the writer faults the pages in itself.
            std::lock_guard lock(mutex_);
            failed_ = true;
            queue_.clear();
            return;
        }
    }
    wake_.notify_one();
}

void PagePrefaulter::finish()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

void PagePrefaulter::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_)
            return;
        Range& range = queue_.front();
        const std::size_t n = range.size < step ? range.size : step;
        char* bytes = range.bytes;
        range.bytes += n;
        range.size -= n;
        if (range.size == 0)
            queue_.pop_front();
        busy_ = true;
        lock.unlock();
        const bool unsupported = madvise(bytes, n, MADV_POPULATE_WRITE) != 0 && errno == EINVAL;
        lock.lock();
        busy_ = false;
        if (unsupported) {
            // A kernel without MADV_POPULATE_WRITE: the writers fault everything in.
            failed_ = true;
            queue_.clear();
        }
        if (queue_.empty())
            idle_.notify_all();
    }
}
