/*
 * Draw formats the counters into a fixed buffer and rewrites the current terminal line, using a
 * carriage return and an erase-to-end-of-line escape. Clear blanks that line again. A disabled
 * line never draws, so Clear finds nothing to erase.
 */
#include "cli/ProgressLine.h"

#include <algorithm>
#include <cstdio>

namespace korvane::cli {

TProgressLine::TProgressLine(std::ostream& out, bool enabled, int64_t files, int64_t bytes)
    : FOut(out), FEnabled(enabled), FTotalFiles(files), FTotalBytes(bytes),
      FStart(std::chrono::steady_clock::now()) {}

void TProgressLine::Draw() {
    if (!FEnabled)
        return;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count();
    const double mb = 1024.0 * 1024.0;
    char line[160];
    // With no known total there is no time left to estimate, so only the bytes done and the
    // average rate since construction are shown.
    if (FTotalBytes < 0) { // a download: no size known beforehand
        const int64_t bytes = FBytes.load(std::memory_order_relaxed);
        std::snprintf(line, sizeof line, "\r%lld/%lld files, %.1f MB, %.1f MB/s\x1b[K",
                      static_cast<long long>(FFiles.load(std::memory_order_relaxed)),
                      static_cast<long long>(FTotalFiles), bytes / mb,
                      seconds > 0 ? bytes / mb / seconds : 0.0);
        FOut << line << std::flush;
        FDrawn = true;
        return;
    }
    // Capped at the total, so extra reported bytes never show more than the total size or give a
    // negative time left.
    const int64_t bytes = std::min(FBytes.load(std::memory_order_relaxed), FTotalBytes);
    const double rate = seconds > 0 ? bytes / mb / seconds : 0;
    // Stays --:-- while the rate is zero, because no estimate can be made yet.
    char left[32] = "--:--";
    if (rate > 0) {
        // Remaining MB divided by the average rate. For example, 30 MB left at 2 MB/s gives s =
        // 15, printed as 0:15.
        const auto s = static_cast<long long>((FTotalBytes - bytes) / mb / rate);
        std::snprintf(left, sizeof left, "%lld:%02lld", s / 60, s % 60);
    }
    std::snprintf(line, sizeof line, "\r%lld/%lld files, %.1f/%.1f MB, %.1f MB/s, %s left\x1b[K",
                  static_cast<long long>(FFiles.load(std::memory_order_relaxed)),
                  static_cast<long long>(FTotalFiles), bytes / mb, FTotalBytes / mb, rate, left);
    FOut << line << std::flush;
    FDrawn = true;
}

void TProgressLine::Clear() {
    if (FDrawn)
        FOut << "\r\x1b[K" << std::flush;
    FDrawn = false;
}

} // namespace korvane::cli
