// The question before Delete: the archives go from the disk, so the user says yes first.
#include "workspace/Main.h"

#include "workspace/ErrorReport.h"

#include <QTreeWidget>

namespace korvane {

bool TMainForm::ConfirmDelete() {
    int count = 0;
    for (int i = 0; i < ListView->topLevelItemCount(); ++i)
        if (const QTreeWidgetItem* row = ListView->topLevelItem(i);
            row->isSelected() && RowItem(row))
            ++count;
    if (count == 0)
        return false; // nothing selected: nothing to ask
    const std::string question =
        count == 1 ? "Delete 1 entry and its archive?"
                   : "Delete " + std::to_string(count) + " entries and their archives?";
    return AskYesNo(this, question);
}

} // namespace korvane
