/*
 * Writes archives on one background thread fed through a bounded queue. Write and Remove block
 * while FDepth jobs wait, Run takes the jobs in order, and Finish waits until the queue is empty
 * and no job is running. The first write failure is kept; after it, later writes are skipped while
 * removals still run.
 */
#include "workers/ArchiveWriter.h"

#include "model/Exception.h"
#include "model/FileUtils.h"
#include "workers/CompressFile.h"

namespace korvane {

TArchiveWriter::TArchiveWriter(size_t depth)
    : FDepth(depth < 1 ? 1 : depth), FThread([this] { Run(); }) {}

TArchiveWriter::~TArchiveWriter() {
    {
        std::lock_guard lock(FMutex);
        FStop = true;
    }
    FChanged.notify_all();
    FThread.join();
}

void TArchiveWriter::Push(TJob job) {
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [&] { return FJobs.size() < FDepth; });
    FJobs.push_back(std::move(job));
    // Only a push into an empty queue can find Run waiting, so only that push notifies.
    if (FJobs.size() == 1)
        FChanged.notify_all();
}

void TArchiveWriter::Write(std::string path, std::vector<uint8_t> bytes, std::string shownPath) {
    Push({std::move(path), std::move(bytes), std::move(shownPath), false});
}

void TArchiveWriter::Remove(std::string path) {
    Push({std::move(path), {}, {}, true});
}

bool TArchiveWriter::Failed() const {
    std::lock_guard lock(FMutex);
    return !FFailure.empty();
}

std::string TArchiveWriter::Finish() {
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [&] { return FJobs.empty() && !FBusy; });
    return FFailure;
}

void TArchiveWriter::Run() {
    std::unique_lock lock(FMutex);
    for (;;) {
        FChanged.wait(lock, [&] { return FStop || !FJobs.empty(); });
        // Jobs still queued are run before FStop ends the thread.
        if (FJobs.empty())
            return; // stopped, and nothing waits
        TJob job = std::move(FJobs.front());
        FJobs.pop_front();
        FBusy = true;
        // Only a queue that was full can have a Push waiting for room.
        const bool wasFull = FJobs.size() + 1 == FDepth;
        const bool skip = !job.Remove && !FFailure.empty();
        lock.unlock();
        if (wasFull)
            FChanged.notify_all();
        std::string failure;
        if (job.Remove)
            DeleteFile(job.Path);
        else if (!skip)
            try {
                TArchiveFile file(job.Path, job.ShownPath);
                file.Write(job.Bytes.data(), job.Bytes.size());
                file.Commit();
            } catch (const Exception& e) {
                failure = e.what();
            }
        lock.lock();
        FBusy = false;
        // Keeps the first failure; an empty result leaves it unchanged.
        if (FFailure.empty())
            FFailure = std::move(failure);
        if (FJobs.empty())
            FChanged.notify_all(); // Finish may wait
    }
}

} // namespace korvane
