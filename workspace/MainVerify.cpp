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
#include "workspace/OpenProject.h"

#include <QStatusBar>
#include <QStringList>
#include <QTreeWidget>

namespace korvane {

void TMainForm::FileVerifyExecute() {
    if (!FOpen->IsOpen())
        return;
    const auto session = OpenSession(TLockMode::Shared, FOpen->CodePage());
    if (!session)
        return;
    // What is on disk now, as korvane-cli verify reads it; the list follows too.
    FOpen->ReloadIfChanged(*session);
    const ItemMapPtr<TPatchItem> entries = session->ReadEntries();

    TBatchJob state;
    TVerifyHooks hooks;
    hooks.Start = [&state](int64_t count, int64_t bytes) { state.Start(count, bytes); };
    hooks.Read = [&state](int64_t bytes) {
        state.BytesDone.fetch_add(bytes, std::memory_order_relaxed);
    };
    hooks.EntryDone = [&state](int64_t) {
        state.FilesDone.fetch_add(1, std::memory_order_relaxed);
    };
    hooks.Stop = [&state] { return state.Stopped(); };
    TVerifySettings settings;
    settings.Jobs = BuildJobs > 0 ? BuildJobs : DefaultJobs();
    settings.CodePage = session->CodePage();
    TVerifyReport report;
    if (!RunBatchJob(*this, QStringLiteral("Verify Project"), state,
                     [&] { report = VerifyProject(FOutputDir, *entries, settings, hooks); })) {
        // A part of a check proves nothing: the marks of the last full one stay.
        StatusBar->showMessage(QStringLiteral("Verify cancelled; the project is unchanged."));
        return;
    }
    MarkProblems(report);
    ExecModal(new TVerifyReportBox(this, report));
}

void TMainForm::MarkProblems(const TVerifyReport& report) {
    FProblems.clear();
    for (const TEntryProblems& entry : report.Entries) {
        QStringList lines;
        for (const std::string& problem : entry.Problems)
            lines << QString::fromStdString(problem);
        FProblems[entry.Name] = lines.join(QLatin1Char('\n'));
    }
    ShowProblemMarks();
}

void TMainForm::ShowProblemMarks() {
    const QBrush marked(QColor(0xC0, 0x00, 0x00));
    for (int i = 0; i < ListView->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = ListView->topLevelItem(i);
        const TPatchItem* item = RowItem(row);
        const auto found = item ? FProblems.find(item->Original().FileName) : FProblems.end();
        const bool problem = found != FProblems.end();
        for (int column = 0; column < ListView->columnCount(); ++column) {
            row->setForeground(column, problem ? marked : QBrush());
            // No tip at all on a clean row: the full-name tip of a cut name shows then.
            row->setData(column, Qt::ToolTipRole,
                         problem ? QVariant(row->text(0) + QLatin1Char('\n') + found->second)
                                 : QVariant());
        }
    }
}

} // namespace korvane
