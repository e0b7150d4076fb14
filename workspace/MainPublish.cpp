// File > Publish: the dialog asks where to, the core's publish runs on a worker thread
// behind the progress box, as korvane-cli publish runs it.
#include "workspace/Main.h"

#include "dialogs/Modal.h"
#include "dialogs/PublishDialog.h"
#include "publish/Destination.h"
#include "publish/Publish.h"
#include "workers/WorkPool.h"
#include "workspace/BatchJob.h"
#include "workspace/OpenProject.h"

#include <QPointer>

namespace korvane {

void TMainForm::FilePublishExecute() {
    if (!FOpen->IsOpen())
        return;
    // The publish takes the project's lock itself, for as long as it reads the project.
    QPointer<QWidget> dialog; // the box of a run stays above the dialog it came from
    auto run = [this, &dialog](TPublishOptions options) -> std::optional<TPublishReport> {
        options.Jobs = BuildJobs > 0 ? BuildJobs : DefaultJobs();
        // The window's box shows the check: every archive sent is decoded first, as verify
        // does, since a person watches and may cancel it (the command line checks size and
        // CRC-32 only, for pipelines).
        options.DecodeCheck = true;
        TBatchJob state;
        TPublishHooks hooks;
        hooks.Start = [&state](int64_t archives, int64_t bytes) {
            state.Start(archives, bytes, "copying");
        };
        hooks.Progress = [&state](int64_t bytes) {
            state.BytesDone.fetch_add(bytes, std::memory_order_relaxed);
        };
        hooks.ArchiveDone = [&state] { state.FilesDone.fetch_add(1, std::memory_order_relaxed); };
        hooks.Stop = [&state] { return state.Stopped(); };
        // The project's check comes first and takes as long as a verify.
        hooks.Check.Start = [&state](int64_t entries, int64_t bytes) {
            state.Start(entries, bytes, "checking the project");
        };
        hooks.Check.Read = hooks.Progress;
        hooks.Check.EntryDone = [&state](int64_t) {
            state.FilesDone.fetch_add(1, std::memory_order_relaxed);
        };
        hooks.Check.Stop = hooks.Stop;
        TPublishReport report;
        const bool done = RunBatchJob(
            dialog ? *dialog : static_cast<QWidget&>(*this),
            QString::fromUtf8(options.DryRun ? "Publish (dry run)" : "Publish"), state, [&] {
                // As korvane-cli publish: S3 keys from the environment only.
                const TDestination dest = OpenDestination(options.Dest);
                TDestinationAccess access;
                if (dest.Kind == TDestinationKind::S3)
                    access.S3 = S3SettingsFromEnvironment();
                report = PublishToDestination(dest, options, access, hooks);
            });
        if (!done || report.Stopped)
            return std::nullopt;
        return report;
    };
    auto* box = new TPublishDialog(this, FOutputDir, FOpen->CodePage(), run);
    dialog = box;
    ExecModal(box);
}

} // namespace korvane
