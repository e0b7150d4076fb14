// The Delete command of the main window.
#include "workspace/Main.h"

#include "model/MergeEntries.h"
#include "model/PatchList.h"
#include "model/ProjectCommit.h"
#include "model/ProjectSession.h"
#include "workspace/OpenProject.h"

#include <QTreeWidget>

#include <memory>
#include <string>
#include <vector>

namespace korvane {

void TMainForm::ListDeleteExecute() {
    if (!FOpen->IsOpen() || !ConfirmDelete())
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
    const auto session = OpenSession(TLockMode::Exclusive, FOpen->CodePage());
    if (!session)
        return;
    const bool reloaded =
        FOpen->ReloadIfChanged(*session); // the rows are gone then, the keys remain
    TProjectCommit commit(session->Lock(), session->CodePage());
    auto next = CopyProject(*FOpen->Entries());
    for (const std::string& key : keys)
        if (const std::unique_ptr<TPatchItem> removed(next->Remove(key)); removed)
            commit.DeleteArchive(removed->FileName);
    commit.Commit(*next);
    if (reloaded) {
        SetProject(std::move(next));
        return;
    }
    FOpen->Restamp();

    // The rows go first, so that none outlives its item.
    for (QTreeWidgetItem* row : rows) {
        const std::unique_ptr<TPatchItem> removed(
            FOpen->Entries()->Remove(RowItem(row)->Original().FileName));
        delete ListView->takeTopLevelItem(ListView->indexOfTopLevelItem(row));
    }
}

} // namespace korvane
