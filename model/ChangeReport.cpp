/*
 * Builds the report of what a release changes: Add tallies each item into the counter for its kind
 * and then keeps it, and Sort puts the items into the list's row order by name. ChangeKindName
 * gives each kind its display word.
 */
#include "model/ChangeReport.h"

#include "model/ListRows.h"

#include <algorithm>

namespace korvane {

const char* ChangeKindName(TChangeKind kind) {
    switch (kind) {
    case TChangeKind::New:
        return "new";
    case TChangeKind::Changed:
        return "changed";
    case TChangeKind::Unchanged:
        return "unchanged";
    case TChangeKind::Removed:
        return "removed";
    case TChangeKind::LeftOut:
        return "left out";
    }
    // A value outside the five kinds gets an empty name.
    return "";
}

// Name and Size come from the entry's original, while ArchiveSize is the entry's own size.
TChangeItem RemovedItem(const TPatchItem& entry) {
    TChangeItem item;
    item.Kind = TChangeKind::Removed;
    item.Name = entry.Original().FileName;
    item.Size = entry.Original().Size;
    item.ArchiveSize = entry.Size;
    return item;
}

void TChangeReport::Add(TChangeItem item) {
    switch (item.Kind) {
    case TChangeKind::New:
        ++New;
        break;
    case TChangeKind::Changed:
        ++Changed;
        break;
    case TChangeKind::Unchanged:
        ++Unchanged;
        break;
    case TChangeKind::Removed:
        ++Removed;
        break;
    case TChangeKind::LeftOut:
        ++LeftOut;
        break;
    }
    // The item is moved in only after its kind has been counted, since the switch reads it.
    Items.push_back(std::move(item));
}

void TChangeReport::Sort() {
    // Equal names (a removed entry and a left-out file of one name) keep their kinds' order.
    std::stable_sort(Items.begin(), Items.end(), [](const TChangeItem& a, const TChangeItem& b) {
        // Only the names are compared; the kind plays no part, which is why the sort must be
        // stable.
        return RowCaptionLess(a.Name, b.Name);
    });
}

} // namespace korvane
