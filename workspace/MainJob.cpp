// Verify and Publish run the core's work on a worker thread behind the batch progress box,
// as a build does.
#include "workspace/Main.h"

#include "dialogs/Progress.h"
#include "workspace/BatchJob.h"
#include "workspace/JobThread.h"
#include "workspace/ProgressScope.h"

#include <QTimer>

#include <exception>

namespace korvane {

bool TMainForm::RunBatchJob(QWidget& owner, const QString& title, TBatchJob& state,
                            const std::function<void()>& job) {
    // The box belongs to the window the command came from, so that it stays above it.
    auto* box = new TProgressBox(&owner);
    ProgressScope closing(*this, box);
    box->setWindowTitle(title);
    box->ShowBatch();
    ShowBusy(box);

    // The box goes only later (deleteLater): its button must not reach this frame then.
    struct Disconnect {
        QMetaObject::Connection Connection;
        ~Disconnect() { QObject::disconnect(Connection); }
    } const cancel{connect(box, &TProgressBox::Cancelled, box,
                           [&state] { state.Stop.store(true, std::memory_order_release); })};
    if (box->CancelRequested()) // a watcher may cancel at once
        state.Stop.store(true, std::memory_order_release);

    const QPointer<TProgressBox> shown(box);
    int stages = 0;
    auto refresh = [&] {
        if (!shown)
            return;
        if (const int now = state.Stages.load(std::memory_order_acquire); now != stages) {
            stages = now;
            const char* stage = state.Stage.load(std::memory_order_relaxed);
            shown->setWindowTitle(stage ? title + QStringLiteral(": ") + QString::fromUtf8(stage)
                                        : title);
            shown->RestartClock();
        }
        shown->SetBatchProgress(state.FilesDone.load(std::memory_order_relaxed),
                                state.Files.load(std::memory_order_relaxed),
                                state.BytesDone.load(std::memory_order_relaxed),
                                state.Bytes.load(std::memory_order_relaxed), {});
    };
    QTimer timer;
    timer.setInterval(100);
    connect(&timer, &QTimer::timeout, this, refresh);
    refresh();
    timer.start();

    std::exception_ptr failure;
    {
        TJobThread worker([&] {
            try {
                job();
            } catch (...) {
                failure = std::current_exception(); // raised here, on the window's thread
            }
        });
        worker.WaitForCompletion();
    }
    timer.stop();
    refresh();
    // A stopped job may fail on its way out (rsync killed): the stop is what to report.
    if (state.Stopped())
        return false;
    if (failure)
        std::rethrow_exception(failure);
    return true;
}

} // namespace korvane
