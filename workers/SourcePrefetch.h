#pragma once

#include "model/FileItem.h"

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace korvane {

// A small original as a prefetch found it: opened (or why not), its stamp as opened, and its
// bytes read whole (or why not).
struct TPrefetchedSource {
    bool Opened = false;
    std::string OpenFailure; // when not opened
    int64_t Size = 0;
    struct timespec Modified {};
    std::vector<uint8_t> Bytes;
    std::string ReadFailure; // when opened but not read
};

// Opens and reads the small originals of a batch a few files ahead of the jobs that compress
// them, on a thread of its own, so that the system calls of reading run beside compression
// instead of between files. Nothing is written; a file is read once either way: a job that
// reaches a file before the prefetch does reads it itself.
class TSourcePrefetch {
public:
    // files[order[k]] is the file of the batch's k-th job; those whose scanned size is over
    // limit are left to their jobs.
    TSourcePrefetch(std::string inputDir, const std::vector<TFileItem*>& files,
                    const std::vector<size_t>& order, int64_t limit, size_t ahead = 32);
    ~TSourcePrefetch(); // stops, after the file under way
    TSourcePrefetch(const TSourcePrefetch&) = delete;
    TSourcePrefetch& operator=(const TSourcePrefetch&) = delete;

    // What the prefetch found for job k, waiting for it if it is under way; nothing when the
    // job is to read the file itself. Once per k.
    std::optional<TPrefetchedSource> Take(size_t k);

private:
    enum class TState : uint8_t { Waiting, Reading, Ready, Taken };
    void Run();

    std::string FInputDir;
    std::vector<std::string> FNames; // by job, "" for one left to its job
    std::vector<TState> FStates;
    std::vector<TPrefetchedSource> FFound;
    size_t FAhead;
    size_t FTaken = 0; // jobs below this have taken theirs (the window's start)
    bool FStop = false;
    bool FIdle = false;   // the prefetch waits for the window to move
    int FJobsWaiting = 0; // jobs that wait for a file under way
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::thread FThread;
};

} // namespace korvane
