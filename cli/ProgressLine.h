#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ostream>

namespace korvane::cli {

// One status line on a terminal, redrawn in place: files and bytes done, MB/s, time left.
// Counters are bumped from any thread; Draw and Clear run on one thread.
class TProgressLine {
public:
    // bytes < 0: the total is not known; the line shows bytes done and the rate.
    TProgressLine(std::ostream& out, bool enabled, int64_t files, int64_t bytes);

    void AddBytes(int64_t bytes) { FBytes.fetch_add(bytes, std::memory_order_relaxed); }
    void FileDone() { FFiles.fetch_add(1, std::memory_order_relaxed); }

    void Draw();
    void Clear();

private:
    std::ostream& FOut;
    const bool FEnabled;
    const int64_t FTotalFiles;
    const int64_t FTotalBytes;
    const std::chrono::steady_clock::time_point FStart;
    std::atomic<int64_t> FFiles{0};
    std::atomic<int64_t> FBytes{0};
    bool FDrawn = false;
};

} // namespace korvane::cli
