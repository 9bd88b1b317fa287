// The helper thread: populates queued ranges with MADV_POPULATE_WRITE a few megabytes
// per step, and between steps joins any copy in progress, piece by piece.
#include "archive/FillHelper.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sched.h>
#include <sys/mman.h>
#include <system_error>
#include <unistd.h>

namespace {
// Small enough that a stop request or a copy waiting for help is noticed soon.
constexpr std::size_t prefaultStep = std::size_t(4) << 20;
constexpr std::size_t copyPiece = std::size_t(512) << 10;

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

FillHelper::~FillHelper()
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

bool FillHelper::startThread()
{
    // Called with mutex_ held.
    static const bool useThread = worthAThread();
    if (thread_.joinable())
        return true;
    if (failed_ || !useThread)
        return false;
    try {
        thread_ = std::thread([this] { run(); });
        return true;
    } catch (const std::system_error&) {
        failed_ = true; // the writers fault the pages in and copy alone
        return false;
    }
}

void FillHelper::prefault(void* bytes, std::size_t size)
{
    if (size < minimumSize)
        return;
    // Whole pages inside the range only: the page holding a neighbour's bytes is not ours.
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(bytes) + pageSize() - 1) & ~(pageSize() - 1);
    const std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(bytes) + size) & ~(pageSize() - 1);
    if (last <= first)
        return;
    {
        std::lock_guard lock(mutex_);
        if (!startThread())
            return;
        queue_.push_back({ reinterpret_cast<char*>(first), last - first });
    }
    wake_.notify_one();
}

void FillHelper::finish()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !prefaulting_; });
}

void FillHelper::copy(void* to, const void* from, std::size_t size)
{
    if (size < minimumSize) {
        std::memcpy(to, from, size);
        return;
    }
    CopyJob job { static_cast<char*>(to), static_cast<const char*>(from), size, (size + copyPiece - 1) / copyPiece };
    {
        std::unique_lock lock(mutex_);
        if (!startThread()) {
            lock.unlock();
            std::memcpy(to, from, size);
            return;
        }
        // The thread may still be looking at the last job (finding nothing left of it).
        idle_.wait(lock, [this] { return !copying_; });
        job_ = job;
        nextPiece_.store(0, std::memory_order_relaxed);
        ++jobNumber_;
    }
    wake_.notify_one();
    copyPieces(job);
    // Pieces the thread took are done once it has left the job.
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !copying_; });
}

void FillHelper::copyPieces(const CopyJob& job)
{
    for (std::size_t i; (i = nextPiece_.fetch_add(1, std::memory_order_relaxed)) < job.pieces;) {
        const std::size_t at = i * copyPiece;
        std::memcpy(job.to + at, job.from + at, job.size - at < copyPiece ? job.size - at : copyPiece);
    }
}

void FillHelper::run()
{
    unsigned seenJob = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || jobNumber_ != seenJob || !queue_.empty(); });
        if (stop_)
            return;
        if (jobNumber_ != seenJob) {
            // A waiting copy goes before the pages of later output.
            seenJob = jobNumber_;
            const CopyJob job = job_;
            copying_ = true;
            lock.unlock();
            copyPieces(job);
            lock.lock();
            copying_ = false;
            idle_.notify_all();
            continue;
        }
        Range& range = queue_.front();
        const std::size_t n = range.size < prefaultStep ? range.size : prefaultStep;
        char* bytes = range.bytes;
        range.bytes += n;
        range.size -= n;
        if (range.size == 0)
            queue_.pop_front();
        prefaulting_ = true;
        lock.unlock();
        const bool unsupported = madvise(bytes, n, MADV_POPULATE_WRITE) != 0 && errno == EINVAL;
        lock.lock();
        prefaulting_ = false;
        if (unsupported)
            queue_.clear(); // a kernel without MADV_POPULATE_WRITE: the writers fault everything in
        if (queue_.empty())
            idle_.notify_all();
    }
}
