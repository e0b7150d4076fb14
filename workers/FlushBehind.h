#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace korvane {

// Flushes the file system of a folder now and then while a batch writes archives there, so
// that the flush that makes the change durable at its end finds little left to write: the
// disk works while the compressor does. Best effort: a failure is left for that flush to
// meet and report.
class TFlushBehind {
public:
    explicit TFlushBehind(std::string folder,
                          std::chrono::milliseconds period = std::chrono::milliseconds(250));
    ~TFlushBehind(); // stops, after the flush under way if any
    TFlushBehind(const TFlushBehind&) = delete;
    TFlushBehind& operator=(const TFlushBehind&) = delete;

    // A file was written since the last flush.
    void Wrote() { FWritten.store(true, std::memory_order_relaxed); }

private:
    void Run();

    std::string FFolder;
    std::chrono::milliseconds FPeriod;
    std::atomic<bool> FWritten{false};
    std::mutex FMutex;
    std::condition_variable FWake;
    bool FStop = false;
    std::thread FThread;
};

} // namespace korvane
