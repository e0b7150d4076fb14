// The Delete command of the main window.
#include "workspace/Main.h"

#include "model/MergeEntries.h"
#include "model/PatchList.h"
#include "model/ProjectCommit.h"

#include <QTreeWidget>

#include <memory>
#include <vector>

namespace korvane {

void TMainForm::ListDeleteExecute() {
    if (!FProject)
        return;
    std::vector<QTreeWidgetItem*> rows;
    for (int i = 0; i < ListView->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = ListView->topLevelItem(i);
        if (row->isSelected() && RowItem(row))
            rows.push_back(row);
    }
    if (rows.empty())
        return;

    // The list without the entries and the deletion of their archives are one commit; the
    // window's project changes only once it went through.
    const TProjectLock lock(FOutputDir, TLockMode::Exclusive, false);
    TProjectCommit commit(lock);
    auto next = CopyProject(*FProject);
    for (QTreeWidgetItem* row : rows) {
        const TPatchItem* item = RowItem(row);
        const std::unique_ptr<TPatchItem> removed(next->Remove(item->Original().FileName));
        commit.DeleteArchive(item->FileName);
    }
    commit.Commit(*next);

    // The rows go first, so that none outlives its item.
    for (QTreeWidgetItem* row : rows) {
        const std::unique_ptr<TPatchItem> removed(
            FProject->Remove(RowItem(row)->Original().FileName));
        delete ListView->takeTopLevelItem(ListView->indexOfTopLevelItem(row));
    }
}

} // namespace korvane
