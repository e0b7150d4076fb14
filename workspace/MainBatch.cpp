// The build step of New and Add Files: every file through the parallel engine, on a worker
// thread, while the window keeps serving its events and shows the whole batch's progress.
#include "workspace/Main.h"

#include "dialogs/Progress.h"
#include "model/FileUtils.h"
#include "model/ProjectCommit.h"
#include "workers/ArchiveFormat.h"
#include "workers/BuildBatch.h"
#include "workers/Thread.h"
#include "workers/WorkPool.h"
#include "workspace/ProgressScope.h"

#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>

namespace korvane {

int TMainForm::BuildJobs = 0;

namespace {

// Every build compresses with this preset, whatever level the Options dialog stores.
constexpr int BuildLevel = DefaultLevel;

constexpr const char* SourceGone = "the file is no longer there (moved or deleted since the scan)";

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

// What the workers report and the window's timer reads.
class BatchState {
public:
    void Started(size_t index) {
        std::lock_guard lock(FMutex);
        FCurrent.push_back(index);
        ++FStarted;
    }
    void Finished(size_t index) {
        std::lock_guard lock(FMutex);
        std::erase(FCurrent, index);
    }
    void Bytes(int64_t bytes) { FBytes.fetch_add(bytes, std::memory_order_relaxed); }

    int64_t StartedCount() {
        std::lock_guard lock(FMutex);
        return FStarted;
    }
    int64_t BytesDone() const { return FBytes.load(std::memory_order_relaxed); }
    std::vector<size_t> Current() {
        std::lock_guard lock(FMutex);
        return FCurrent;
    }

private:
    std::mutex FMutex;
    std::vector<size_t> FCurrent; // files in progress, in the order they started
    int64_t FStarted = 0;
    std::atomic<int64_t> FBytes{0};
};

} // namespace

void TMainForm::BuildArchives(tStringHash<TFileItem>& scanMap, tStringHash<TPatchItem>& newMap,
                              TProjectCommit& commit) {
    FBuildCancelled = false;
    std::vector<TFileItem*> files;
    int64_t totalBytes = 0;
    for (auto it = scanMap.GetIterator(); TFileItem* file = it->CurrentObject(); it->Next()) {
        files.push_back(file);
        totalBytes += std::max<int64_t>(file->Size, 0);
    }

    auto* box = new TProgressBox(this);
    ProgressScope closing(*this, box);
    box->ShowBatch();
    ShowBusy(box);

    std::atomic<bool> stop{false};
    // The box goes only later (deleteLater): its button must not reach this frame then.
    struct Disconnect {
        QMetaObject::Connection Connection;
        ~Disconnect() { QObject::disconnect(Connection); }
    } const cancel{connect(box, &TProgressBox::Cancelled, box,
                           [&stop] { stop.store(true, std::memory_order_release); })};
    if (box->CancelRequested()) // a watcher may cancel at once
        stop.store(true, std::memory_order_release);

    BatchState state;
    TBatchHooks hooks;
    hooks.Started = [&state](size_t i) { state.Started(i); };
    hooks.Finished = [&state](size_t i) { state.Finished(i); };
    hooks.Bytes = [&state](int64_t bytes) { state.Bytes(bytes); };
    hooks.Stopped = [&stop] { return stop.load(std::memory_order_acquire); };
    hooks.Abandoned = hooks.Stopped; // Cancel drops the batch: large files stop at once too
    hooks.StagingPath = [&commit](size_t) { return commit.NewStagingPath(); };

    const auto count = static_cast<int64_t>(files.size());
    const QPointer<TProgressBox> shown(box);
    auto refresh = [&] {
        if (!shown)
            return;
        QStringList names;
        for (const size_t i : state.Current())
            names << QString::fromStdString(ExtractFileName(files[i]->FileName));
        shown->SetBatchProgress(state.StartedCount(), count, state.BytesDone(), totalBytes, names);
    };
    QTimer timer;
    timer.setInterval(100);
    connect(&timer, &QTimer::timeout, this, refresh);
    refresh();
    timer.start();

    TBatchResult batch;
    std::exception_ptr failure;
    {
        const int jobs = BuildJobs > 0 ? BuildJobs : DefaultJobs();
        TJobThread worker([&] {
            try {
                batch = BuildBatch(FInputDir, FOutputDir, files, BuildLevel, jobs, hooks);
            } catch (...) {
                failure = std::current_exception(); // raised here, on the window's thread
            }
        });
        worker.WaitForCompletion();
    }
    timer.stop();
    refresh();
    if (failure)
        std::rethrow_exception(failure); // a full disk: the project stays as it was
    // Cancelled, even during the last file: nothing is merged; the commit, never made,
    // drops what was staged.
    FBuildCancelled = batch.Stopped || stop.load(std::memory_order_acquire);
    if (FBuildCancelled)
        return;

    for (size_t i = 0; i < files.size(); ++i) {
        if (!batch.Done[i])
            continue;
        TBuildResult& result = batch.Results[i];
        switch (result.State) {
        case TBuildResult::Status::Built:
            commit.AddArchive(batch.Staged[i], result.Item->FileName);
            [[fallthrough]];
        case TBuildResult::Status::Reused: {
            const std::string key = result.Item->Original().FileName;
            newMap.Put(key, result.Item.release());
            break;
        }
        case TBuildResult::Status::SourceMissing:
            // Renamed or removed since the scan (with its folder, maybe): said like a file
            // that cannot be read, so that an empty result is never silent.
            FLeftOut.push_back({FInputDir + NativeName(files[i]->FileName), SourceGone});
            break;
        case TBuildResult::Status::Failed:
            FLeftOut.push_back({FInputDir + NativeName(files[i]->FileName), result.Failure});
            break;
        }
    }
}

} // namespace korvane
