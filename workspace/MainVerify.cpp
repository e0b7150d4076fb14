// File > Verify Project: the core's check of every archive of the open project, on a worker
// thread, then the report of what is wrong and where.
#include "workspace/Main.h"

#include "dialogs/Modal.h"
#include "dialogs/VerifyReport.h"
#include "model/PatchList.h"
#include "model/ProjectSession.h"
#include "workers/VerifyProject.h"
#include "workers/WorkPool.h"
#include "workspace/BatchJob.h"

namespace korvane {

void TMainForm::FileVerifyExecute() {
    if (!FProject)
        return;
    const auto session = OpenSession(TLockMode::Shared, FProjectCodePage);
    if (!session)
        return;
    // What is on disk now, as korvane-cli verify reads it; the list follows too.
    ReloadIfChanged(*session);
    const ItemMapPtr<TPatchItem> entries = session->ReadEntries();

    TBatchJob state;
    TVerifyHooks hooks;
    hooks.Start = [&state](int64_t count, int64_t bytes) { state.Start(count, bytes); };
    hooks.EntryDone = [&state](int64_t bytes) {
        state.BytesDone.fetch_add(bytes, std::memory_order_relaxed);
        state.FilesDone.fetch_add(1, std::memory_order_relaxed);
    };
    hooks.Stop = [&state] { return state.Stopped(); };
    TVerifySettings settings;
    settings.Jobs = BuildJobs > 0 ? BuildJobs : DefaultJobs();
    settings.CodePage = session->CodePage();
    TVerifyReport report;
    if (!RunBatchJob(QStringLiteral("Verify Project"), state,
                     [&] { report = VerifyProject(FOutputDir, *entries, settings, hooks); }))
        return; // Cancel: a part of a check proves nothing
    ExecModal(new TVerifyReportBox(this, report));
}

} // namespace korvane
