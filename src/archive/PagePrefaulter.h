// Brings fresh memory of large extracted files into the process on a second thread
// while the main thread decompresses or reads into it, so that the kernel's page
// clearing runs beside the decompressor instead of inside its writes.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

class PagePrefaulter {
public:
    PagePrefaulter() = default;
    // Stops at the next step and waits for the thread: the ranges may be freed after.
    ~PagePrefaulter();
    PagePrefaulter(const PagePrefaulter&) = delete;
    PagePrefaulter& operator=(const PagePrefaulter&) = delete;

    // Queues [bytes, bytes + size) to be made resident and writable, in order. The
    // contents are never changed; a range the thread has not reached when the caller
    // writes it is simply faulted in by the writer. Ranges below minimumSize are left
    // to the writer. Without a thread (none could be started) this does nothing.
    void add(void* bytes, std::size_t size);
    // Returns once every queued range is done (before a range is freed or moved).
    void finish();

    static constexpr std::size_t minimumSize = std::size_t(1) << 20;

private:
    struct Range {
        char* bytes;
        std::size_t size;
    };
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Range> queue_;
    bool busy_ = false;
    bool stop_ = false;
    bool failed_ = false;
    std::thread thread_;
};
