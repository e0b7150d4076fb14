#pragma once

#include "model/FileItem.h"
#include "workers/BuildArchive.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

// What the owner of a batch sees while it runs. Every hook but Tick is called on a worker
// thread, several at once.
struct TBatchHooks {
    // A file was taken up / is finished (built, reused, failed or gone), by its index.
    std::function<void(size_t index)> Started;
    std::function<void(size_t index)> Finished;
    // More of the input was compressed (or counted as done): bytes since the last call.
    std::function<void(int64_t bytes)> Bytes;
    // As TBuildHooks::ReuseArchive, with the file's index.
    std::function<std::optional<uint32_t>(size_t index, const TFileItem& original,
                                          const std::string& archivePath)>
        ReuseArchive;
    // On the calling thread about every Interval while the batch runs.
    std::function<void()> Tick;
    std::chrono::milliseconds Interval{250};
    // Once set, no further file starts; files in progress finish.
    const std::atomic<bool>* Stop = nullptr;
};

struct TBatchResult {
    std::vector<TBuildResult> Results; // one per file, in the files' order
    std::vector<bool> Done;            // false for files never started (stopped)
    bool Stopped = false;              // some file was not started
};

// Builds every file with BuildArchive on up to jobs threads, the largest first so that no
// big file starts last and leaves the others idle. The results do not depend on the order
// or the number of jobs.
TBatchResult BuildBatch(const std::string& inputDir, const std::string& outputDir,
                        const std::vector<TFileItem*>& files, int level, int jobs,
                        const TBatchHooks& hooks);

} // namespace korvane
