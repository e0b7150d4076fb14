/*
 * A thread started by the constructor wakes every FPeriod and flushes FFolder's file system only
 * if Wrote() was called since the last flush; the destructor sets FStop, wakes and joins it.
 */
#include "workers/FlushBehind.h"

#include "model/Exception.h"
#include "model/FileIo.h"

namespace korvane {

TFlushBehind::TFlushBehind(std::string folder, std::chrono::milliseconds period)
    : FFolder(std::move(folder)), FPeriod(period), FThread([this] { Run(); }) {}

TFlushBehind::~TFlushBehind() {
    {
        std::lock_guard lock(FMutex);
        FStop = true;
    }
    FWake.notify_all();
    FThread.join();
}

void TFlushBehind::Run() {
    std::unique_lock lock(FMutex);
    while (!FWake.wait_for(lock, FPeriod, [this] { return FStop; })) {
        if (!FWritten.exchange(false, std::memory_order_relaxed))
            continue;
        // Unlocked during the flush so the destructor can set FStop meanwhile.
        lock.unlock();
        try {
            SyncFileSystem(FFolder);
        } catch (const Exception&) {
        }
        lock.lock();
    }
}

} // namespace korvane
