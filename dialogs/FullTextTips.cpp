/*
 * Shows a cell's full text as its tooltip only when the view draws that text cut. IsCut measures
 * the text against the room the style gives it, and helpEvent uses that to show or suppress the
 * tip.
 */
#include "dialogs/FullTextTips.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QStyle>
#include <QToolTip>

namespace korvane {

bool TFullTextTips::IsCut(const QAbstractItemView* view, const QModelIndex& index) {
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty())
        return false;
    // Rebuilds a style option like the one used to paint the cell, so the text room matches what
    // is drawn.
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.font = view->font();
    const QRect cell = view->visualRect(index);
    option.rect = cell;
    option.features = QStyleOptionViewItem::HasDisplay;
    option.text = text;
    // A check box takes part of the cell, so the text room shrinks when the item has a check
    // state.
    if (index.data(Qt::CheckStateRole).isValid())
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
    QStyle* style = view->style() ? view->style() : QApplication::style();
    const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &option, view);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    // The text must fit between this margin on each side of the text rect.
    return option.fontMetrics.horizontalAdvance(text) > room.width() - 2 * margin;
}

bool TFullTextTips::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                              const QStyleOptionViewItem& option, const QModelIndex& index) {
    // Any other event, an invalid index, or an item with its own tooltip gets the base handling.
    if (event->type() != QEvent::ToolTip || !index.isValid() ||
        index.data(Qt::ToolTipRole).isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    if (!IsCut(view, index)) {
        // Hides a tip left from an earlier cell; returning true keeps the base class from showing
        // one.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view,
                       view->visualRect(index));
    return true;
}

} // namespace korvane
