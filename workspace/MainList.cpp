// The list's conveniences: ordering by a column, totals in the status bar, the title.
#include "workspace/Main.h"

#include "model/ListRows.h"
#include "workspace/OpenProject.h"

#include <QHeaderView>
#include <QItemSelection>
#include <QLabel>
#include <QStatusBar>
#include <QTreeWidget>

#include <algorithm>
#include <unordered_set>

namespace korvane {

namespace {

// Written on column 0 by RankRows and read back by ApplySort; a row that was never ranked reads as
// 0.
constexpr int RowRankRole = Qt::UserRole + 1; // place of the row in name order

// Running sums over entries for the status bar: one Totals for the whole list, one for the
// selected rows.
struct Totals {
    int64_t Count = 0;
    int64_t Original = 0;
    int64_t Archives = 0;
    void Add(const TPatchItem& item) {
        ++Count;
        // Sizes below zero are clamped to 0, so an entry of size -1 adds nothing to the sum.
        Original += std::max<int64_t>(item.Original().Size, 0);
        Archives += std::max<int64_t>(item.Size, 0); // a missing archive weighs nothing
    }
    std::string CountText() const {
        // One entry gives "1 entry"; any other count, 0 included, takes the plural.
        return FormatGroupedCount(Count) + (Count == 1 ? " entry" : " entries");
    }
    std::string Text() const {
        return CountText() + ", " + FormatFileSize(Original) + " original, " +
               FormatFileSize(Archives) + " archives";
    }
};

} // namespace

// Must run right after the rows are filled in name order and before ApplySort, whose name order
// and tie-break come from these numbers.
void TMainForm::RankRows() {
    // The refresh puts rows in name order; that place is the name key of every later sort.
    for (int i = 0; i < ListView->topLevelItemCount(); ++i)
        ListView->topLevelItem(i)->setData(0, RowRankRole, i);
}

void TMainForm::SortByColumn(int column) {
    if (column < 0 || column > 2)
        return;
    // A second click on the column sorted ascending turns it descending; any other click sorts
    // ascending, so clicks on column 1 go ascending, descending, ascending.
    FSortOrder = column == FSortColumn && FSortOrder == Qt::AscendingOrder ? Qt::DescendingOrder
                                                                           : Qt::AscendingOrder;
    FSortColumn = column;
    ListView->header()->setSortIndicator(FSortColumn, FSortOrder);
    ApplySort();
}

void TMainForm::ApplySort() {
    QHeaderView* header = ListView->header();
    if (header->sortIndicatorSection() != FSortColumn || header->sortIndicatorOrder() != FSortOrder)
        header->setSortIndicator(FSortColumn, FSortOrder);
    struct Key {
        QTreeWidgetItem* Row;
        int Rank;
        long double Value; // size or ratio; unused for the name
        bool Selected;
    };
    const int count = ListView->topLevelItemCount();
    std::vector<Key> keys;
    keys.reserve(static_cast<size_t>(count));
    bool inOrder = true;
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem* row = ListView->topLevelItem(i);
        const TPatchItem* item = RowItem(row);
        long double value = 0;
        // Column 1 sorts by original size and column 2 by ratio; rows without an item, and every
        // row under column 0, keep 0.
        if (item && FSortColumn == 1)
            value = static_cast<long double>(item->Original().Size);
        else if (item && FSortColumn == 2)
            value = RatioOf(*item).value_or(-1.0L); // no ratio comes before any
        keys.push_back({row, row->data(0, RowRankRole).toInt(), value, row->isSelected()});
    }
    // Equal sizes and ratios keep name order, also when reversed.
    const bool descending = FSortOrder == Qt::DescendingOrder;
    auto less = [&](const Key& a, const Key& b) {
        if (FSortColumn != 0 && a.Value != b.Value)
            return descending ? a.Value > b.Value : a.Value < b.Value;
        // Ties fall to the rank, ascending, except under column 0, where the rank is the key and
        // reverses with the order: sizes 5, 5, 9 at ranks 0, 1, 2 sort descending as 9, then rank
        // 0, then rank 1.
        return FSortColumn == 0 && descending ? a.Rank > b.Rank : a.Rank < b.Rank;
    };
    // A list already in order is left untouched, so no rebuild disturbs the selection or scroll.
    for (int i = 1; i < count && inOrder; ++i)
        inOrder = !less(keys[i], keys[i - 1]);
    if (inOrder)
        return;
    // With distinct ranks no two keys are equal, so the unstable sort still gives one order.
    std::sort(keys.begin(), keys.end(), less);

    const bool updates = ListView->updatesEnabled();
    ListView->setUpdatesEnabled(false);
    const QSignalBlocker quiet(ListView); // one totals update, not one per row
    QTreeWidgetItem* current = ListView->currentItem();
    ListView->invisibleRootItem()->takeChildren(); // the rows live on in keys
    QList<QTreeWidgetItem*> rows;
    rows.reserve(count);
    for (const Key& key : keys)
        rows.append(key.Row);
    ListView->addTopLevelItems(rows);
    // Taking rows out drops their selection: select the same rows again, in runs.
    QItemSelection selection;
    QAbstractItemModel* model = ListView->model();
    for (int i = 0; i < count;) {
        if (!keys[static_cast<size_t>(i)].Selected) {
            ++i;
            continue;
        }
        int last = i;
        while (last + 1 < count && keys[static_cast<size_t>(last + 1)].Selected)
            ++last;
        // Selected sorted positions 2, 3, 4 and 7 become two ranges, rows 2 to 4 and row 7, over
        // columns 0 to 2.
        selection.select(model->index(i, 0), model->index(last, 2));
        i = last + 1;
    }
    // The current row is restored with NoUpdate, before the selection, so restoring it selects
    // nothing by itself.
    if (current)
        ListView->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    ListView->selectionModel()->select(selection, QItemSelectionModel::Select);
    ListView->setUpdatesEnabled(updates);
}

void TMainForm::UpdateTotals() {
    if (!StatusTotals)
        return;
    if (!FOpen->IsOpen()) {
        FTotalsForms.clear();
        FitTotals();
        return;
    }
    Totals project, selected;
    for (int i = 0; i < ListView->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = ListView->topLevelItem(i);
        const TPatchItem* item = RowItem(row);
        if (!item)
            continue;
        project.Add(*item);
        if (row->isSelected())
            selected.Add(*item);
    }
    // Shorter forms for a narrow window, so that what is shown is never cut.
    const std::string whole = project.Text();
    const std::string count = project.CountText();
    // The forms run from longest to shortest; FitTotals shows the first one that fits.
    if (selected.Count > 0) {
        const std::string chosen = "; " + FormatGroupedCount(selected.Count) + " selected";
        FTotalsForms = {QString::fromStdString(whole + "; selected: " + selected.Text()),
                        QString::fromStdString(whole + chosen),
                        QString::fromStdString(count + chosen), QString::fromStdString(count)};
    } else {
        FTotalsForms = {QString::fromStdString(whole), QString::fromStdString(count)};
    }
    FitTotals();
}

void TMainForm::FitTotals() {
    if (!StatusTotals)
        return;
    // A closed project, or one never totalled, leaves the label blank.
    if (FTotalsForms.isEmpty() || !FOpen->IsOpen()) {
        StatusTotals->clear();
        StatusTotals->setToolTip(QString());
        return;
    }
    if (!StatusBar->isVisible()) { // not laid out yet: its width means nothing
        StatusTotals->setText(FTotalsForms.front());
        StatusTotals->setToolTip(QString());
        return;
    }
    const QMargins margins = StatusTotals->contentsMargins();
    // The room is the status bar's inner width less the label's side margins and a further 12
    // pixels.
    const int room = StatusBar->contentsRect().width() - margins.left() - margins.right() - 12;
    const QFontMetrics metrics = StatusTotals->fontMetrics();
    // When not even the shortest form fits, it is shown anyway.
    QString shown = FTotalsForms.back();
    for (const QString& form : FTotalsForms)
        if (metrics.horizontalAdvance(form) <= room) {
            shown = form;
            break;
        }
    StatusTotals->setText(shown);
    // A shortened text carries the longest form as its tip; the full text needs none.
    StatusTotals->setToolTip(shown == FTotalsForms.front() ? QString() : FTotalsForms.front());
}

void TMainForm::UpdateTitle() {
    QString title = QStringLiteral("Korvane for Vessmoor");
    if (FOpen->IsOpen()) {
        std::string folder = FOutputDir;
        // Trailing slashes go but a lone "/" stays: "/data/proj//" becomes "/data/proj".
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        title += QStringLiteral(" \u2014 ") + QString::fromStdString(folder);
    }
    setWindowTitle(title);
}

} // namespace korvane
