/*
 * Shows text cut at a word boundary to fit the label's width. Fit recomputes the shown text
 * whenever the full text or the width changes, and sets the tooltip only when the text is cut.
 */
#include "dialogs/ElidedLabel.h"

#include <QFontMetrics>
#include <QResizeEvent>

namespace korvane {

TElidedLabel::TElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    SetFullText(text);
}

void TElidedLabel::SetFullText(const QString& text) {
    FFull = text;
    Fit();
    updateGeometry();
}

QString TElidedLabel::Elided(const QString& text, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    const QString ellipsis(QChar(0x2026));
    // The longest run of whole words that fits with the ellipsis.
    for (qsizetype end = text.lastIndexOf(QLatin1Char(' ')); end > 0;
         end = text.lastIndexOf(QLatin1Char(' '), end - 1)) {
        QString head = text.left(end);
        // Strips separators so "Name: value" ends as "Name…" rather than "Name:…".
        while (head.endsWith(QLatin1Char(' ')) || head.endsWith(QLatin1Char(':')) ||
               head.endsWith(QLatin1Char(',')))
            head.chop(1);
        if (!head.isEmpty() && metrics.horizontalAdvance(head + ellipsis) <= width)
            return head + ellipsis;
    }
    // No whole-word prefix fits, or the text has no space: Qt cuts inside the word.
    return metrics.elidedText(text, Qt::ElideRight, width);
}

QSize TElidedLabel::minimumSizeHint() const {
    // Width 0 lets the layout shrink the label to nothing, giving its room to its neighbours.
    return {0, QLabel::minimumSizeHint().height()};
}

QSize TElidedLabel::sizeHint() const {
    const QMargins margins = contentsMargins();
    // Asks for the width of the whole text.
    return {fontMetrics().horizontalAdvance(FFull) + margins.left() + margins.right() +
                2 * margin(),
            QLabel::sizeHint().height()};
}

void TElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Fit();
}

void TElidedLabel::Fit() {
    // Subtracts margin() twice because QLabel keeps it on both sides.
    const QString shown = Elided(FFull, fontMetrics(), contentsRect().width() - 2 * margin());
    // Skips setText when nothing changed, which avoids needless relayout and repaint.
    if (shown != text())
        setText(shown);
    setToolTip(shown == FFull ? QString() : FFull);
}

} // namespace korvane
