#pragma once

#include "model/FileItem.h"
#include "model/PatchItem.h"
#include "model/hashtable.h"

#include <QDialog>
#include <set>
#include <string>

class QTreeWidget;
class QCheckBox;
class QLabel;

namespace korvane {

// Shows the scanned files with check boxes. OK removes and destroys the unticked items;
// Delete removes and destroys the selected rows' items at once; Cancel touches nothing.
// With the open project given, a Status column tells which files are new, which replace an
// entry and which the build keeps unchanged.
class TAddFilesForm : public QDialog {
    Q_OBJECT
public:
    // unchanged: the names the build would keep as they are in project.
    TAddFilesForm(QWidget* owner, tStringHash<TFileItem>& files,
                  const tStringHash<TPatchItem>* project = nullptr,
                  const std::set<std::string>* unchanged = nullptr);

    tStringHash<TFileItem>& Files;
    QTreeWidget* ListView = nullptr;
    QCheckBox* CheckBox = nullptr;
    QLabel* Summary = nullptr; // "3,004 files, 1.2 GB; 12 ticked, 3 MB"

    void OKClick();
    void CancelClick();
    void ListDeleteExecute();
    void ListSelectAllExecute();
    void ListCheckAllExecute();
    void UpdateSummary();

private:
    int FSortColumn = 0;
    Qt::SortOrder FSortOrder = Qt::AscendingOrder;
};

} // namespace korvane
