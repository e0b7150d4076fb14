#include "workers/SourcePrefetch.h"

#include "model/FileUtils.h"
#include "workers/SourceFile.h"

#include <algorithm>
#include <exception>

namespace korvane {

namespace {

std::string MessageOf(const std::exception& e) {
    return *e.what() ? e.what() : "Unknown failure";
}

TPrefetchedSource Read(const std::string& path, int64_t limit) {
    TPrefetchedSource found;
    std::optional<TSourceFile> file;
    try {
        file.emplace(path);
    } catch (const std::exception& e) {
        found.OpenFailure = MessageOf(e);
        return found;
    }
    found.Opened = true;
    found.Size = file->Size();
    found.Modified = file->Modified();
    if (found.Size > limit)
        return found; // grown since the scan: its job reads it as a large file
    try {
        found.Bytes.resize(static_cast<size_t>(found.Size));
        file->ReadExactly(found.Bytes.data(), found.Size);
    } catch (const std::exception& e) {
        found.Bytes.clear();
        found.ReadFailure = MessageOf(e);
    }
    return found;
}

} // namespace

TSourcePrefetch::TSourcePrefetch(std::string inputDir, const std::vector<TFileItem*>& files,
                                 const std::vector<size_t>& order, int64_t limit, size_t ahead)
    : FInputDir(std::move(inputDir)), FFound(order.size()), FAhead(std::max<size_t>(ahead, 1)) {
    FNames.reserve(order.size());
    for (const size_t i : order)
        FNames.push_back(files[i]->Size >= 0 && files[i]->Size <= limit
                             ? NativeName(files[i]->FileName)
                             : std::string());
    FStates.assign(order.size(), TState::Waiting);
    FThread = std::thread([this, limit] {
        for (size_t k = 0;; ++k) {
            std::unique_lock lock(FMutex);
            // Out of files, it waits to be stopped: a thread that has ended unjoined is a leak
            // to a process that exits at a second Ctrl+C.
            if (!(k < FNames.size() && k < FTaken + FAhead)) {
                // A full window waits until half of it is taken: one wake per half window.
                FIdle = true;
                FChanged.wait(lock, [&] {
                    return FStop || (k < FNames.size() && k + FAhead / 2 < FTaken + FAhead);
                });
                FIdle = false;
            }
            if (FStop)
                return;
            if (FNames[k].empty() || FStates[k] != TState::Waiting)
                continue; // left to its job, or taken by it
            FStates[k] = TState::Reading;
            lock.unlock();
            TPrefetchedSource found = Read(FInputDir + FNames[k], limit);
            lock.lock();
            FFound[k] = std::move(found);
            FStates[k] = TState::Ready;
            if (FJobsWaiting > 0)
                FChanged.notify_all();
        }
    });
}

TSourcePrefetch::~TSourcePrefetch() {
    {
        std::lock_guard lock(FMutex);
        FStop = true;
    }
    FChanged.notify_all();
    FThread.join();
}

std::optional<TPrefetchedSource> TSourcePrefetch::Take(size_t k) {
    std::unique_lock lock(FMutex);
    if (k >= FStates.size())
        return std::nullopt;
    FTaken = std::max(FTaken, k + 1);
    if (FIdle)
        FChanged.notify_all(); // the window moves on
    if (FStates[k] == TState::Waiting) {
        FStates[k] = TState::Taken;
        return std::nullopt;
    }
    ++FJobsWaiting;
    FChanged.wait(lock, [&] { return FStates[k] != TState::Reading; });
    --FJobsWaiting;
    if (FStates[k] != TState::Ready)
        return std::nullopt;
    FStates[k] = TState::Taken;
    return std::move(FFound[k]);
}

} // namespace korvane
