#pragma once

#include <atomic>
#include <cstdint>

namespace korvane {

// What a job on a worker thread reports to the window's progress box, and the box's Cancel.
struct TBatchJob {
    std::atomic<int64_t> Files{0}, Bytes{0};         // the stage, once known
    std::atomic<int64_t> FilesDone{0}, BytesDone{0}; // so far in the stage
    std::atomic<const char*> Stage{nullptr};         // what the job does now ("Checking")
    std::atomic<int> Stages{0};                      // stages begun
    std::atomic<bool> Stop{false};                   // set by Cancel

    void Start(int64_t files, int64_t bytes, const char* stage = nullptr) {
        FilesDone.store(0, std::memory_order_relaxed);
        BytesDone.store(0, std::memory_order_relaxed);
        Files.store(files, std::memory_order_relaxed);
        Bytes.store(bytes, std::memory_order_relaxed);
        Stage.store(stage, std::memory_order_relaxed);
        Stages.fetch_add(1, std::memory_order_release);
    }
    bool Stopped() const { return Stop.load(std::memory_order_acquire); }
};

} // namespace korvane
