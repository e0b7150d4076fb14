/*
 * Splits "short|long" hint strings into tooltip and status tip. It also installs two event
 * filters: one on a window that sends status-tip events to a given status bar, and one on a dialog
 * that swallows Escape presses. Each filter is parented to the object it watches, so it goes when
 * that object is deleted.
 */
#include "dialogs/StatusHints.h"

#include <QAction>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QWidget>

namespace korvane {

namespace {

class StatusHintFilter : public QObject {
public:
    StatusHintFilter(QObject* owner, QStatusBar* bar) : QObject(owner), FBar(bar) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::StatusTip && FBar) {
            // Returning true stops the event here, so the tip goes only to the given bar.
            FBar->showMessage(static_cast<QStatusTipEvent*>(event)->tip());
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QStatusBar* FBar;
};

class EscapeFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Consumed before the dialog's own key handling, so Escape never rejects the dialog.
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            return true;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

HintParts SplitHint(std::string_view hint) {
    // Only the first '|' splits: "A|B|C" gives "A" and "B|C".
    const auto bar = hint.find('|');
    if (bar == std::string_view::npos) {
        const QString both = QString::fromUtf8(hint.data(), static_cast<qsizetype>(hint.size()));
        return {both, both};
    }
    const auto shortPart = hint.substr(0, bar);
    const auto longPart = hint.substr(bar + 1);
    return {QString::fromUtf8(shortPart.data(), static_cast<qsizetype>(shortPart.size())),
            QString::fromUtf8(longPart.data(), static_cast<qsizetype>(longPart.size()))};
}

void SetHint(QWidget* widget, std::string_view hint) {
    const HintParts parts = SplitHint(hint);
    widget->setToolTip(parts.Short);
    widget->setStatusTip(parts.Long);
}

void SetHint(QAction* action, std::string_view hint) {
    const HintParts parts = SplitHint(hint);
    action->setToolTip(parts.Short);
    action->setStatusTip(parts.Long);
}

void ShowHintsIn(QWidget* window, QStatusBar* bar) {
    bar->setSizeGripEnabled(false);
    // The bar is kept as a raw pointer, so it must outlive the window's events.
    window->installEventFilter(new StatusHintFilter(window, bar));
}

void NoDefaultKeys(QDialog* dialog) {
    // Runs once: buttons added to the dialog afterwards keep their default flags.
    for (auto* button : dialog->findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    dialog->installEventFilter(new EscapeFilter(dialog));
}

} // namespace korvane
