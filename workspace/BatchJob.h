#pragma once

#include <atomic>
#include <cstdint>

namespace korvane {

// What a job on a worker thread reports to the window's progress box, and the box's Cancel.
struct TBatchJob {
    std::atomic<int64_t> Files{0}, Bytes{0};         // the whole job, once known
    std::atomic<int64_t> FilesDone{0}, BytesDone{0}; // so far
    std::atomic<bool> Stop{false};                   // set by Cancel

    void Start(int64_t files, int64_t bytes) {
        Files.store(files, std::memory_order_relaxed);
        Bytes.store(bytes, std::memory_order_relaxed);
    }
    bool Stopped() const { return Stop.load(std::memory_order_acquire); }
};

} // namespace korvane
