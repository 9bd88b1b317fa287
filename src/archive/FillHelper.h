// A second thread that helps fill the memory of large extracted files: it brings their
// fresh pages in ahead of the writer, so that the kernel's page clearing runs beside
// the decompressor instead of inside its writes, and it takes a share of each large
// copy out of the decompressor's output. Without a second processor it does nothing
// and every copy is a plain one.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

class FillHelper {
public:
    FillHelper() = default;
    // Stops at the next step and waits for the thread: the ranges may be freed after.
    ~FillHelper();
    FillHelper(const FillHelper&) = delete;
    FillHelper& operator=(const FillHelper&) = delete;

    // Queues [bytes, bytes + size) to be made resident and writable, in order. The
    // contents are never changed; a range the thread has not reached when the caller
    // writes it is simply faulted in by the writer. Ranges below minimumSize are left
    // to the writer.
    void prefault(void* bytes, std::size_t size);
    // Returns once every queued range is done (before a range is freed or moved).
    void finish();

    // memcpy that shares large copies with the thread; returns when all is copied.
    // Whatever the thread has not started on, the caller copies itself, so a busy
    // machine costs no waiting.
    void copy(void* to, const void* from, std::size_t size);

    static constexpr std::size_t minimumSize = std::size_t(1) << 20;

private:
    struct Range {
        char* bytes;
        std::size_t size;
    };
    struct CopyJob {
        char* to = nullptr;
        const char* from = nullptr;
        std::size_t size = 0;
        std::size_t pieces = 0;
    };
    bool startThread();
    void run();
    void copyPieces(const CopyJob& job);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Range> queue_;
    bool prefaulting_ = false;
    CopyJob job_;
    std::atomic<std::size_t> nextPiece_ { 0 };
    unsigned jobNumber_ = 0;
    bool copying_ = false;
    bool stop_ = false;
    bool failed_ = false;
    std::thread thread_;
};
