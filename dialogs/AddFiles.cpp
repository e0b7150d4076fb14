/*
 * Shows the scanned files of a tStringHash as a checkable, sortable list and lets the user prune
 * it before they are added. Each FileRow points at its TFileItem inside Files. Delete removes the
 * selected items from Files and deletes them at once. OK removes and deletes every unticked item
 * and then detaches all rows, so the caller's hash ends up holding just the ticked files. When a
 * project is given, a Status column marks each file as New, Replaces or Unchanged, and
 * UpdateSummary recounts files and bytes whenever a tick changes.
 */
#include "dialogs/AddFiles.h"

#include "dialogs/DialogFrame.h"
#include "dialogs/FullTextTips.h"
#include "dialogs/StatusHints.h"
#include "model/ListRows.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <string>
#include <vector>

namespace korvane {

namespace {

// A row showing one scanned file; the list keeps rows in caption order.
class FileRow : public QTreeWidgetItem {
public:
    explicit FileRow(TFileItem* item) : Item(item), Caption(item->FileName) {
        setText(0, QString::fromUtf8(Caption));
    }

    // Every row of the list is a FileRow. Equal sizes and statuses keep caption order.
    bool operator<(const QTreeWidgetItem& other) const override {
        const auto& row = static_cast<const FileRow&>(other);
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        // Detached rows have no Item, so they skip the size test and sort by caption.
        if (column == 1 && Item && row.Item && Item->Size != row.Item->Size)
            return Item->Size < row.Item->Size;
        if (column == 2 && text(2) != row.text(2))
            return text(2) < row.text(2);
        return RowCaptionLess(Caption, row.Caption);
    }

    TFileItem* Item; // null once detached
    const std::string Caption;
};

FileRow* RowAt(QTreeWidget* list, int index) {
    // The cast holds because every item the list is given is a FileRow.
    return static_cast<FileRow*>(list->topLevelItem(index));
}

// Selected rows in list order.
std::vector<FileRow*> SelectedRows(QTreeWidget* list) {
    std::vector<FileRow*> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (auto* row = RowAt(list, i); row->isSelected())
            rows.push_back(row);
    return rows;
}

// Turns off repaints of the widget for its lifetime and turns them back on when it leaves scope,
// even on an exception.
class RedrawSuspended {
public:
    explicit RedrawSuspended(QWidget* widget) : FWidget(widget) {
        FWidget->setUpdatesEnabled(false);
    }
    ~RedrawSuspended() { FWidget->setUpdatesEnabled(true); }
    RedrawSuspended(const RedrawSuspended&) = delete;
    RedrawSuspended& operator=(const RedrawSuspended&) = delete;

private:
    QWidget* FWidget;
};

// Kept by the sectionResized handler below; SizeMinWidth is the header's minimum for every
// section.
constexpr int FilenameMinWidth = 125;
constexpr int SizeMinWidth = 65;

} // namespace

TAddFilesForm::TAddFilesForm(QWidget* owner, tStringHash<TFileItem>& files,
                             const tStringHash<TPatchItem>* project,
                             const std::set<std::string>* unchanged)
    : QDialog(owner), Files(files) {
    setWindowTitle(QStringLiteral("Add Files"));
    UseDialogFont(this);
    setSizeGripEnabled(true);
    setWindowFlag(Qt::WindowMaximizeButtonHint);

    auto* listDelete = new QAction(QStringLiteral("Delete"), this);
    listDelete->setObjectName(QStringLiteral("ListDelete"));
    listDelete->setShortcut(QKeySequence(Qt::Key_Delete));
    listDelete->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    SetHint(listDelete, "Delete|Delete selected item(s)");
    connect(listDelete, &QAction::triggered, this, &TAddFilesForm::ListDeleteExecute);

    auto* listSelectAll = new QAction(QStringLiteral("Select &All"), this);
    listSelectAll->setObjectName(QStringLiteral("ListSelectAll"));
    listSelectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    listSelectAll->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    SetHint(listSelectAll, "Select All|Select all items");
    connect(listSelectAll, &QAction::triggered, this, &TAddFilesForm::ListSelectAllExecute);
    addAction(listDelete);
    addAction(listSelectAll);

    const DialogFrame frame =
        BuildDialogFrame(this, 104, "OK", "OK|Add files to project", "Cancel");
    QGroupBox* groupBox = frame.GroupBox;
    ListView = new QTreeWidget(groupBox);
    ListView->setObjectName(QStringLiteral("ListView"));
    QStringList captions{QStringLiteral("Filename"), QStringLiteral("Size")};
    if (project)
        captions << QStringLiteral("Status");
    ListView->setColumnCount(static_cast<int>(captions.size()));
    ListView->setHeaderLabels(captions);
    ListView->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    ListView->setRootIsDecorated(false);
    ListView->setUniformRowHeights(true);
    ListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView->setAllColumnsShowFocus(true);
    ListView->setItemDelegate(new TFullTextTips(ListView)); // long names show whole on hover
    auto* header = ListView->header();
    header->setSectionsMovable(false);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(SizeMinWidth);
    header->resizeSection(0, 200);
    header->resizeSection(1, 100);
    if (project)
        header->resizeSection(2, 70);
    header->setSectionResizeMode(0, QHeaderView::Stretch); // the names take the room
    // A header click sorts by that column, a second one reverses; the rows come in sorted
    // by name, so nothing is sorted until then.
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(0, Qt::AscendingOrder);
    connect(header, &QHeaderView::sectionClicked, this, [this](int column) {
        // Clicking the sorted column while it is ascending flips it to descending; any other click
        // sorts ascending. Starting from Filename, clicks on Size, Size, Filename give size
        // ascending, size descending, then names ascending.
        const Qt::SortOrder order = column == FSortColumn && FSortOrder == Qt::AscendingOrder
                                        ? Qt::DescendingOrder
                                        : Qt::AscendingOrder;
        FSortColumn = column;
        FSortOrder = order;
        ListView->sortItems(column, order);
    });
    connect(header, &QHeaderView::sectionResized, this, [header](int section, int, int size) {
        // Only the name column is held at its minimum, since it stretches and could otherwise be
        // squeezed below FilenameMinWidth.
        if (section == 0 && size < FilenameMinWidth)
            header->resizeSection(0, FilenameMinWidth);
    });

    auto* popupMenu = new QMenu(this);
    popupMenu->setObjectName(QStringLiteral("PopupMenu"));
    popupMenu->addAction(listDelete);
    popupMenu->addAction(listSelectAll);
    ListView->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu position arrives in viewport coordinates, and popup needs global ones.
    connect(ListView, &QWidget::customContextMenuRequested, this, [this, popupMenu](QPoint at) {
        popupMenu->popup(ListView->viewport()->mapToGlobal(at));
    });

    CheckBox = new QCheckBox(QStringLiteral("&Check/uncheck"), groupBox);
    CheckBox->setObjectName(QStringLiteral("CheckBox"));
    SetHint(CheckBox, "Check/uncheck|Check/uncheck items");
    CheckBox->setChecked(true);
    // The click has already flipped the box when the command runs.
    connect(CheckBox, &QCheckBox::clicked, this, &TAddFilesForm::ListCheckAllExecute);

    auto* groupLayout = new QVBoxLayout(groupBox);
    groupLayout->setContentsMargins(4, 4, 4, 4);
    groupLayout->addWidget(ListView, 1);
    auto* checkRow = new QHBoxLayout;
    checkRow->setContentsMargins(4, 0, 0, 0); // 8 pixels from the frame with the layout's own
    checkRow->addWidget(CheckBox);
    checkRow->addStretch(1);
    Summary = new QLabel(groupBox);
    Summary->setObjectName(QStringLiteral("Summary"));
    checkRow->addWidget(Summary);
    groupLayout->addLayout(checkRow);
    connect(ListView, &QTreeWidget::itemChanged, this, &TAddFilesForm::UpdateSummary);

    connect(frame.Ok, &QPushButton::clicked, this, &TAddFilesForm::OKClick);
    connect(frame.Cancel, &QPushButton::clicked, this, &TAddFilesForm::CancelClick);
    SetTabOrder({ListView, CheckBox, frame.Ok, frame.Cancel});

    NoDefaultKeys(this);
    setMinimumSize(400, 300);
    resize(577, 338);

    // Fill the list: every row starts with the box's tick. The rows are put in caption order
    // before they go in, all at once: far cheaper than sorting inside the list.
    ListView->hide();
    {
        RedrawSuspended quiet(ListView);
        const Qt::CheckState tick = CheckBox->isChecked() ? Qt::Checked : Qt::Unchecked;
        QList<QTreeWidgetItem*> rows;
        rows.reserve(Files.Count());
        for (auto it = Files.GetIterator(); it->CurrentObject(); it->Next()) {
            TFileItem* item = it->CurrentObject();
            auto* row = new FileRow(item);
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            row->setText(1, QString::fromUtf8(FormatFileSize(item->Size)));
            row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
            row->setCheckState(0, tick);
            if (project) {
                // Keys compare as the project's do, so a name in other letter case counts.
                const bool replaces = project->Exists(item->FileName);
                // Unchanged is tested first, so a file that is in the unchanged set and also in
                // the project shows Unchanged rather than Replaces.
                if (unchanged && unchanged->count(item->FileName)) {
                    row->setText(2, QStringLiteral("Unchanged"));
                    row->setToolTip(2, QStringLiteral("The same as the entry in the project: "
                                                      "its archive is kept"));
                } else if (replaces) {
                    row->setText(2, QStringLiteral("Replaces"));
                    row->setToolTip(2, QStringLiteral("Replaces the entry already in the project"));
                } else {
                    row->setText(2, QStringLiteral("New"));
                }
            }
            rows.append(row);
        }
        // The rows are not yet in a tree, so operator< compares captions only; stable_sort keeps
        // equal captions in the hash's iteration order.
        std::stable_sort(
            rows.begin(), rows.end(),
            [](const QTreeWidgetItem* a, const QTreeWidgetItem* b) { return *a < *b; });
        // Blocks itemChanged while the rows go in; UpdateSummary is called once after the list is
        // shown.
        const QSignalBlocker once(ListView); // one summary, not one per row
        ListView->addTopLevelItems(rows);
    }
    ListView->show();
    UpdateSummary();
}

void TAddFilesForm::UpdateSummary() {
    int64_t count = 0, bytes = 0, ticked = 0, tickedBytes = 0;
    for (int i = 0; i < ListView->topLevelItemCount(); ++i) {
        const FileRow* row = RowAt(ListView, i);
        // A negative size counts as 0, and a detached row adds nothing to the bytes.
        const int64_t size = row->Item ? std::max<int64_t>(row->Item->Size, 0) : 0;
        ++count;
        bytes += size;
        if (row->checkState(0) == Qt::Checked) {
            ++ticked;
            tickedBytes += size;
        }
    }
    std::string text =
        FormatGroupedCount(count) + (count == 1 ? " file, " : " files, ") + FormatFileSize(bytes);
    // The ticked part appears only when some row is unticked, as in "3 files, …; 2 ticked, …".
    if (ticked != count)
        text += "; " + FormatGroupedCount(ticked) + " ticked, " + FormatFileSize(tickedBytes);
    Summary->setText(QString::fromStdString(text));
}

void TAddFilesForm::OKClick() {
    // The result stays Rejected until the very end, so a dialog closed after the no-tick message
    // does not read as accepted.
    setResult(QDialog::Rejected);
    // With no rows or no files there is nothing to add, so OK closes as Cancel would.
    if (ListView->topLevelItemCount() == 0 || Files.Count() == 0) {
        done(QDialog::Rejected);
        return;
    }
    bool anyTicked = false;
    for (int i = 0; i < ListView->topLevelItemCount() && !anyTicked; ++i)
        anyTicked = RowAt(ListView, i)->checkState(0) == Qt::Checked;
    if (!anyTicked) { // closing would read as done: say why nothing happens instead
        Summary->setText(QStringLiteral("No file is ticked: tick the files to add, or Cancel."));
        QApplication::beep();
        return;
    }
    {
        RedrawSuspended quiet(ListView);
        for (int i = 0; i < ListView->topLevelItemCount(); ++i) {
            FileRow* row = RowAt(ListView, i);
            // Remove takes the name from the item, so it must run before the item is deleted.
            if (row->Item && row->checkState(0) != Qt::Checked) {
                Files.Remove(row->Item->FileName);
                delete row->Item;
            }
            // Every row is detached, ticked or not, so no row keeps a pointer into the caller's
            // hash after the dialog closes.
            row->Item = nullptr;
        }
    }
    done(QDialog::Accepted);
}

void TAddFilesForm::CancelClick() {
    done(QDialog::Rejected);
}

void TAddFilesForm::ListDeleteExecute() {
    // Rows are collected first because deleting a row shifts the indexes of the rows after it.
    const std::vector<FileRow*> rows = SelectedRows(ListView);
    for (FileRow* row : rows) {
        if (row->Item) {
            Files.Remove(row->Item->FileName);
            delete row->Item;
            row->Item = nullptr;
        }
    }
    // Deleting a QTreeWidgetItem takes it out of its tree.
    for (FileRow* row : rows)
        delete row;
    UpdateSummary();
}

void TAddFilesForm::ListSelectAllExecute() {
    ListView->selectAll();
}

void TAddFilesForm::ListCheckAllExecute() {
    RedrawSuspended quiet(ListView);
    const std::vector<FileRow*> selected = SelectedRows(ListView);
    const auto setTicks = [this](const auto& rows, bool tick) {
        {
            // One repaint for all rows instead of a change notice per row.
            const QSignalBlocker block(ListView->model());
            for (FileRow* row : rows)
                row->setCheckState(0, tick ? Qt::Checked : Qt::Unchecked);
        }
        // With the model's signals blocked, itemChanged did not fire, so the viewport and the
        // summary are refreshed here once.
        ListView->viewport()->update();
        UpdateSummary();
    };
    // With no row or one row selected, the box, already flipped by the click, sets every row.
    if (selected.size() < 2) {
        std::vector<FileRow*> all;
        all.reserve(ListView->topLevelItemCount());
        for (int i = 0; i < ListView->topLevelItemCount(); ++i)
            all.push_back(RowAt(ListView, i));
        setTicks(all, CheckBox->isChecked());
        return;
    }
    // With two or more rows selected, the first selected row decides: if it is unticked all
    // selected rows are ticked, otherwise all are unticked, and the box is set to match. Three
    // rows whose first is ticked all become unticked.
    const bool tick = selected.front()->checkState(0) != Qt::Checked;
    CheckBox->setChecked(tick);
    setTicks(selected, tick);
}

} // namespace korvane
