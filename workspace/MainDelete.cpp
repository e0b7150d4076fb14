// The Delete command of the main window.
#include "workspace/Main.h"

#include "dialogs/settings/PatcherOptions.h"
#include "model/DeleteEntries.h"
#include "model/PatchList.h"

#include <QTreeWidget>

namespace korvane {

void TMainForm::ListDeleteExecute() {
    if (!FProject)
        return;
    ItemMapPtr<TPatchItem> removal;
    for (int i = 0; i < ListView->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = ListView->topLevelItem(i);
        if (!row->isSelected())
            continue;
        TPatchItem* item = RowItem(row);
        if (!item)
            continue;
        const std::string key = item->Original().FileName;
        FProject->Remove(key);
        if (!removal)
            removal = NewItemMap<TPatchItem>();
        removal->Put(key, item);
        row->setData(0, Qt::UserRole, QVariant());
    }
    if (!removal)
        return;

    {
        auto it = removal->GetIterator();
        for (; const TPatchItem* item = it->CurrentObject(); it->Next())
            DeleteArchive(FOutputDir, *item);
    }
    removal.reset();

    // The rows of the detached entries go first, so that none outlives its item, also when
    // the index cannot be written.
    for (int i = ListView->topLevelItemCount() - 1; i >= 0; --i)
        if (!RowItem(ListView->topLevelItem(i)))
            delete ListView->takeTopLevelItem(i);
    SavePatchList(FOutputDir, *FProject, PatcherOptions().CodePage());
}

} // namespace korvane
