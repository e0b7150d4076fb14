#pragma once

#include "model/FileItem.h"
#include "model/PatchItem.h"
#include "model/hashtable.h"

#include <QDialog>

class QTreeWidget;
class QCheckBox;

namespace korvane {

// Shows the scanned files with check boxes. OK removes and destroys the unticked items;
// Delete removes and destroys the selected rows' items at once; Cancel touches nothing.
// With the open project given, a Status column tells which files replace an entry.
class TAddFilesForm : public QDialog {
    Q_OBJECT
public:
    TAddFilesForm(QWidget* owner, tStringHash<TFileItem>& files,
                  const tStringHash<TPatchItem>* project = nullptr);

    tStringHash<TFileItem>& Files;
    QTreeWidget* ListView = nullptr;
    QCheckBox* CheckBox = nullptr;

    void OKClick();
    void CancelClick();
    void ListDeleteExecute();
    void ListSelectAllExecute();
    void ListCheckAllExecute();
};

} // namespace korvane
