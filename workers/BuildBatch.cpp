#include "workers/BuildBatch.h"

#include "workers/CompressFile.h"

#include "model/Exception.h"
#include "model/ProjectPath.h"
#include "workers/ArchiveWriter.h"
#include "workers/FlushBehind.h"
#include "workers/WorkPool.h"

#include <algorithm>
#include <atomic>
#include <numeric>

namespace korvane {

TBatchResult BuildBatch(const std::string& inputDir, const std::string& outputDir,
                        const std::vector<TFileItem*>& files, int level, int jobs,
                        const TBatchHooks& hooks) {
    const size_t count = files.size();
    std::vector<size_t> order(count);
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return files[a]->Size > files[b]->Size; });

    TBatchResult batch;
    batch.Results.resize(count);
    batch.Staged.resize(count);
    std::atomic<bool> halt{false}; // no further file starts
    // Written by one worker each, read after the pool has joined them.
    std::vector<char> done(count, 0);
    // Each folder of the project is looked at once for the whole batch.
    TProjectPath paths(outputDir);
    TFlushBehind flushing(outputDir);
    TArchiveWriter writer; // before the pool's end, all it was given is on disk
    RunPool(
        count, jobs,
        [&](size_t k) {
            if (halt.load() || writer.Failed() || (hooks.Stopped && hooks.Stopped())) {
                halt.store(true);
                return;
            }
            const size_t i = order[k];
            TFileItem& file = *files[i];
            if (hooks.Started)
                hooks.Started(i);
            // Progress counts the bytes the compressor has taken in; a file that ends
            // otherwise (reused, failed, gone) is counted whole when it ends.
            bool compressing = false;
            bool reading = false; // the jobs whose failures BuildArchive reports as such
            bool abandoned = false;
            int64_t counted = 0;
            TBuildHooks fileHooks;
            fileHooks.OnStep = [&](TBuildStep step, const std::string&) {
                compressing = step == TBuildStep::Compression;
                reading = compressing || step == TBuildStep::OriginalChecksum;
            };
            fileHooks.OnProgress = [&](const std::string&, int64_t position, int64_t) {
                if (reading && hooks.Abandoned && hooks.Abandoned()) {
                    abandoned = true;
                    throw Exception("Stopped"); // the file fails; its staging goes
                }
                if (compressing && position > counted) {
                    if (hooks.Bytes)
                        hooks.Bytes(position - counted);
                    counted = position;
                }
                return true;
            };
            if (hooks.ReuseArchive)
                fileHooks.ReuseArchive = [&](const TFileItem& original, const std::string& path) {
                    return hooks.ReuseArchive(i, original, path);
                };
            // One encoder per pool thread, kept from file to file.
            thread_local TLzmaEncoder encoder;
            fileHooks.Encoder = &encoder;
            fileHooks.Paths = &paths;
            fileHooks.Writer = &writer;
            batch.Staged[i] = hooks.StagingPath(i);
            batch.Results[i] =
                BuildArchive(inputDir, outputDir, file, level, batch.Staged[i], fileHooks);
            if (batch.Results[i].State == TBuildResult::Status::ProjectWriteFailed)
                throw EWriteError(batch.Results[i].Failure);      // the project cannot take it
            if (file.Size > counted && hooks.Bytes && !abandoned) // abandoned: not done
                hooks.Bytes(file.Size - counted);
            done[i] = 1;
            if (batch.Results[i].State == TBuildResult::Status::Built)
                flushing.Wrote();
            if (hooks.Finished)
                hooks.Finished(i);
        },
        hooks.Tick, hooks.Interval, &halt);
    if (std::string failure = writer.Finish(); !failure.empty())
        throw EWriteError(failure); // the project cannot take it

    batch.Stopped = std::find(done.begin(), done.end(), 0) != done.end();
    return batch;
}

} // namespace korvane
