#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvane {

// Creates a batch's small archives from memory on a thread of its own, in the order they are
// handed over, so that making files runs beside compression instead of between files. A
// failure is kept for Finish (a project that cannot take one archive takes no change); the
// files after it are not written.
class TArchiveWriter {
public:
    explicit TArchiveWriter(size_t depth = 64); // at most depth archives wait in memory
    ~TArchiveWriter();                          // writes what waits, then stops
    TArchiveWriter(const TArchiveWriter&) = delete;
    TArchiveWriter& operator=(const TArchiveWriter&) = delete;

    // path becomes a new file holding bytes; a failure names shownPath instead (the archive
    // a staged file stands for). Waits while depth archives wait.
    void Write(std::string path, std::vector<uint8_t> bytes, std::string shownPath);
    // path goes, after everything handed over before.
    void Remove(std::string path);
    // A write has failed (the batch may stop early).
    bool Failed() const;
    // Waits until everything handed over is done; the first failure's message, or empty.
    std::string Finish();

private:
    struct TJob {
        std::string Path;
        std::vector<uint8_t> Bytes;
        std::string ShownPath;
        bool Remove = false;
    };
    void Run();
    void Push(TJob job);

    size_t FDepth;
    mutable std::mutex FMutex;
    std::condition_variable FChanged;
    std::deque<TJob> FJobs;
    bool FBusy = false; // a job is under way
    bool FStop = false;
    std::string FFailure;
    std::thread FThread;
};

} // namespace korvane
