#pragma once

#include <QStyledItemDelegate>

namespace korvane {

// Item delegate of a list whose texts may be cut: the tooltip of a cell whose text does not
// fit its column is the whole text. Cells with a tooltip of their own keep it.
class TFullTextTips : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // True when the text of index is cut in view.
    static bool IsCut(const QAbstractItemView* view, const QModelIndex& index);

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};

} // namespace korvane
