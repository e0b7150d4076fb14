// The build step of New and Add Files: every file through the parallel engine, on a worker
// thread, while the window keeps serving its events and shows the whole batch's progress.
#include "workspace/Main.h"

#include "dialogs/Progress.h"
#include "model/FileUtils.h"
#include "model/ProjectCommit.h"
#include "workers/ArchiveFormat.h"
#include "workers/ArchiveReuse.h"
#include "workers/BuildBatch.h"
#include "workers/BuildEnding.h"
#include "workers/ChecksumFile.h"
#include "workers/Thread.h"
#include "workers/WorkPool.h"
#include "workspace/JobThread.h"
#include "workspace/OpenProject.h"
#include "workspace/ProgressScope.h"

#include <QProgressBar>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <set>

namespace korvane {

int TMainForm::BuildJobs = 0;

namespace {

// Every build compresses with this preset, whatever level the Options dialog stores.
constexpr int BuildLevel = DefaultLevel;

constexpr const char* SourceGone = "the file is no longer there (moved or deleted since the scan)";

// What the workers report and the window's timer reads.
class BatchState {
public:
    void Started(size_t index) {
        std::lock_guard lock(FMutex);
        FCurrent.push_back(index);
    }
    void Finished(size_t index) {
        std::lock_guard lock(FMutex);
        std::erase(FCurrent, index);
        ++FFinished;
    }
    void Bytes(int64_t bytes) { FBytes.fetch_add(bytes, std::memory_order_relaxed); }

    int64_t FinishedCount() {
        std::lock_guard lock(FMutex);
        return FFinished;
    }
    int64_t BytesDone() const { return FBytes.load(std::memory_order_relaxed); }
    std::vector<size_t> Current() {
        std::lock_guard lock(FMutex);
        return FCurrent;
    }

private:
    std::mutex FMutex;
    std::vector<size_t> FCurrent; // files in progress, in the order they started
    int64_t FFinished = 0;
    std::atomic<int64_t> FBytes{0};
};

} // namespace

std::set<std::string> TMainForm::FindUnchanged(const tStringHash<TFileItem>& scanMap) {
    // Only a file whose entry lists the same size can be unchanged; only those are read.
    struct Candidate {
        const TFileItem* File;
        TKnownEntry Known;
    };
    std::vector<Candidate> candidates;
    int64_t totalBytes = 0;
    scanMap.ForEach([&](const std::string&, const TFileItem& file) {
        const TPatchItem* entry = FOpen->IsOpen() ? FOpen->Entries()->Get(file.FileName) : nullptr;
        if (entry && entry->Original().FileName == file.FileName &&
            entry->Original().Size == file.Size) {
            candidates.push_back(
                {&file, {entry->Original().Size, entry->Original().Checksum, entry->Checksum}});
            totalBytes += std::max<int64_t>(file.Size, 0);
        }
    });
    std::set<std::string> unchanged;
    if (candidates.empty())
        return unchanged;

    auto* box = new TProgressBox(this);
    ProgressScope closing(*this, box);
    box->SetInfo(QStringLiteral("Comparing with the project ..."));
    ShowBusy(box);
    std::atomic<int64_t> bytesDone{0};
    const QPointer<TProgressBox> shown(box);
    QTimer timer;
    timer.setInterval(100);
    connect(&timer, &QTimer::timeout, this, [&] {
        if (shown)
            shown->ProgressBar->setValue(
                TProgressBox::FractionPosition(bytesDone.load(std::memory_order_relaxed),
                                               totalBytes, shown->ProgressBar->maximum()));
    });
    timer.start();
    std::vector<char> same(candidates.size(), 0);
    {
        TJobThread worker([&] {
            for (size_t i = 0; i < candidates.size(); ++i) {
                TFileItem original = *candidates[i].File;
                int64_t counted = 0;
                try {
                    ChecksumFile(
                        FInputDir + NativeName(original.FileName),
                        [&](const std::string&, int64_t position, int64_t) {
                            bytesDone.fetch_add(position - counted, std::memory_order_relaxed);
                            counted = position;
                            return true;
                        },
                        original.Checksum);
                } catch (const std::exception&) {
                    continue; // the build says why it cannot read it
                }
                same[i] = ReusableArchive(candidates[i].Known, original,
                                          FOutputDir + NativeName(original.FileName + ".lzma"),
                                          BuildLevel)
                              .has_value();
            }
        });
        worker.WaitForCompletion();
    }
    timer.stop();
    for (size_t i = 0; i < candidates.size(); ++i)
        if (same[i])
            unchanged.insert(candidates[i].File->FileName);
    return unchanged;
}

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
    hooks.StagingPath = ArchivePaths(commit, files, FOpen->Entries());
    // As korvane-cli add: a file whose entry and archive still stand for it keeps them.
    std::vector<std::optional<TKnownEntry>> known(files.size());
    for (size_t i = 0; i < files.size(); ++i)
        if (const TPatchItem* entry =
                FOpen->IsOpen() ? FOpen->Entries()->Get(files[i]->FileName) : nullptr;
            entry && entry->Original().FileName == files[i]->FileName)
            known[i] =
                TKnownEntry{entry->Original().Size, entry->Original().Checksum, entry->Checksum};
    hooks.ReuseArchive = [&known](size_t i, const TFileItem& original,
                                  const std::string& path) -> std::optional<uint32_t> {
        if (!known[i])
            return std::nullopt;
        return ReusableArchive(*known[i], original, path, BuildLevel);
    };

    const auto count = static_cast<int64_t>(files.size());
    const QPointer<TProgressBox> shown(box);
    auto refresh = [&] {
        if (!shown)
            return;
        QStringList names;
        for (const size_t i : state.Current())
            names << QString::fromStdString(ExtractFileName(files[i]->FileName));
        shown->SetBatchProgress(state.FinishedCount(), count, state.BytesDone(), totalBytes, names);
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

    TakeBatch(batch, commit, newMap, [&](size_t i, const TBuildResult& result) {
        // A file renamed or removed since the scan (with its folder, maybe) is said like a
        // file that cannot be read, so that an empty result is never silent.
        FLeftOut.push_back({FInputDir + NativeName(files[i]->FileName),
                            result.State == TBuildResult::Status::SourceMissing
                                ? std::string(SourceGone)
                                : result.Failure});
    });
}

} // namespace korvane
