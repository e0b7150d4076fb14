#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace korvane {

// Progress callback of every worker, called on the worker's thread with (FileName,
// Position, Total); the receiver is bound into it. The answer is never acted on.
using TFileProgressEvent =
    std::function<bool(const std::string& FileName, int64_t Position, int64_t Total)>;

template <class R>
TFileProgressEvent BindProgress(R* receiver,
                                bool (R::*method)(const std::string&, int64_t, int64_t)) {
    return [receiver, method](const std::string& f, int64_t p, int64_t t) {
        return (receiver->*method)(f, p, t);
    };
}

// A thread with a done signal and a wait that keeps the GUI's event loop alive.
class TWaitingThread {
public:
    virtual ~TWaitingThread();
    TWaitingThread(const TWaitingThread&) = delete;
    TWaitingThread& operator=(const TWaitingThread&) = delete;

    // Returns when the job has ended. On the thread of a running Qt application it keeps
    // serving that thread's events (queued and blocking-queued calls from the worker);
    // elsewhere it simply blocks. Never polls.
    void WaitForCompletion();
    bool IsDone() const;

protected:
    TWaitingThread();
    void Start(std::function<void()> body); // runs body on a new thread
    void SignalDone();                      // the done event: set once, never reset
    void Join();                            // waits for the thread to end (idempotent)

private:
    mutable std::mutex FMutex;
    std::condition_variable FDoneCv;
    bool FDone = false;
    std::function<void()> FWake; // set by a GUI wait to end its event loop
    std::thread FThread;
};

// Runs one job and swallows its failure. A concrete worker stores its inputs, then calls
// Resume() as the last step of its own constructor, and calls Join() first thing in its
// destructor (its members must outlive the thread).
class TCommonThread : public TWaitingThread {
public:
    // The dropped exception's message, kept so that owners can say why a file failed;
    // empty after a job that ended normally. Read after WaitForCompletion only.
    const std::string& FailureMessage() const { return FFailure; }

protected:
    TCommonThread() = default;
    void Resume();
    virtual void ExecuteJob() = 0;

private:
    void Execute();
    std::string FFailure;
};

} // namespace korvane
