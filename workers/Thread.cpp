#include "workers/Thread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <exception>

namespace korvane {

TWaitingThread::TWaitingThread() = default;

TWaitingThread::~TWaitingThread() {
    Join();
}

void TWaitingThread::Start(std::function<void()> body) {
    FThread = std::thread(std::move(body));
}

void TWaitingThread::SignalDone() {
    std::lock_guard lock(FMutex);
    FDone = true;
    // Under the lock: a GUI wait clears FWake under it too before its loop goes away.
    if (FWake)
        FWake();
    FDoneCv.notify_all();
}

void TWaitingThread::Join() {
    if (FThread.joinable())
        FThread.join();
}

bool TWaitingThread::IsDone() const {
    std::lock_guard lock(FMutex);
    return FDone;
}

void TWaitingThread::WaitForCompletion() {
    auto* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        std::unique_lock lock(FMutex);
        FDoneCv.wait(lock, [this] { return FDone; });
        return;
    }

    // Keep serving this thread's events (the worker's blocking-queued reports among them)
    // until the worker ends the loop. A quit queued before exec() starts is still delivered.
    QEventLoop loop;
    {
        std::lock_guard lock(FMutex);
        if (FDone)
            return;
        FWake = [&loop] { QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection); };
    }
    loop.exec();
    // exec() returns at once while the application is shutting down; keep serving events
    // without a nested loop then. The queued quit above also wakes this wait.
    while (!IsDone())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::lock_guard lock(FMutex);
    FWake = nullptr;
}

void TCommonThread::Resume() {
    Start([this] { Execute(); });
}

void TCommonThread::Execute() {
    try {
        ExecuteJob();
    } catch (const std::exception& e) {
        FFailure = e.what();
        if (FFailure.empty())
            FFailure = "Unknown failure";
    } catch (...) {
        FFailure = "Unknown failure";
    }
    SignalDone();
}

} // namespace korvane
