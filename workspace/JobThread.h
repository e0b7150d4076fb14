#pragma once

#include "workers/Thread.h"

#include <functional>
#include <utility>

namespace korvane {

// Runs one function on its own thread; the window waits for it with WaitForCompletion.
class TJobThread final : public TCommonThread {
public:
    explicit TJobThread(std::function<void()> job) : FJob(std::move(job)) { Resume(); }
    ~TJobThread() override { Join(); }

protected:
    void ExecuteJob() override { FJob(); }

private:
    std::function<void()> FJob;
};

} // namespace korvane
