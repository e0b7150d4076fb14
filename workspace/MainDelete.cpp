// The Delete command of the main window.
#include "workspace/Main.h"

#include "model/IndexStamp.h"
#include "model/MergeEntries.h"
#include "model/PatchList.h"
#include "model/ProjectCommit.h"
#include "model/ProjectSession.h"

#include <QTreeWidget>

#include <memory>
#include <string>
#include <vector>

namespace korvane {

void TMainForm::ListDeleteExecute() {
    if (!FProject || !ConfirmDelete())
        return;
    std::vector<QTreeWidgetItem*> rows;
    for (int i = 0; i < ListView->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = ListView->topLevelItem(i);
        if (row->isSelected() && RowItem(row))
            rows.push_back(row);
    }
    if (rows.empty())
        return;

    std::vector<std::string> keys;
    for (QTreeWidgetItem* row : rows)
        keys.push_back(RowItem(row)->Original().FileName);

    // The list without the entries and the deletion of their archives are one commit; the
    // window's project changes only once it went through.
    const auto session = OpenSession(TLockMode::Exclusive, FProjectCodePage);
    if (!session)
        return;
    const bool reloaded = ReloadIfChanged(*session); // the rows are gone then, the keys remain
    TProjectCommit commit(session->Lock(), session->CodePage());
    auto next = CopyProject(*FProject);
    for (const std::string& key : keys)
        if (const std::unique_ptr<TPatchItem> removed(next->Remove(key)); removed)
            commit.DeleteArchive(removed->FileName);
    commit.Commit(*next);
    if (reloaded) {
        SetProject(std::move(next));
        return;
    }
    FProjectStamp = ReadIndexStamp(FOutputDir);

    // The rows go first, so that none outlives its item.
    for (QTreeWidgetItem* row : rows) {
        const std::unique_ptr<TPatchItem> removed(
            FProject->Remove(RowItem(row)->Original().FileName));
        delete ListView->takeTopLevelItem(ListView->indexOfTopLevelItem(row));
    }
}

} // namespace korvane
