#pragma once

#include "model/FileItem.h"
#include "workers/BuildArchive.h"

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
    // Where file index writes its archive (TProjectCommit::NewStagingPath); required.
    std::function<std::string(size_t index)> StagingPath;
    // As TBuildHooks::ReuseArchive, with the file's index.
    std::function<std::optional<uint32_t>(size_t index, const TFileItem& original,
                                          const std::string& archivePath)>
        ReuseArchive;
    // On the calling thread about every Interval while the batch runs.
    std::function<void()> Tick;
    std::chrono::milliseconds Interval{250};
    // Asked before each file: once true, no further file starts; files in progress finish.
    std::function<bool()> Stopped;
    // Asked while a file is read and compressed (at least every MiB): once true, the files
    // in progress stop too and fail, their staged archives removed. For an owner that drops
    // the whole batch on Cancel and wants it to end at once even in a large file.
    std::function<bool()> Abandoned;
};

struct TBatchResult {
    std::vector<TBuildResult> Results; // one per file, in the files' order
    std::vector<std::string> Staged;   // where each file's archive was written
    bool Stopped = false;              // some file was not started (Status::NotStarted)
};

// Builds every file with BuildArchive on up to jobs threads, the largest first so that no
// big file starts last and leaves the others idle. The results do not depend on the order
// or the number of jobs. A file that cannot be written to the project at all
// (ProjectWriteFailed) ends the batch: no file starts after it, and its EWriteError is
// raised once the files in progress are done.
TBatchResult BuildBatch(const std::string& inputDir, const std::string& outputDir,
                        const std::vector<TFileItem*>& files, int level, int jobs,
                        const TBatchHooks& hooks);

} // namespace korvane
