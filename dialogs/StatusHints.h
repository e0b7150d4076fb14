#pragma once

#include <QObject>
#include <string_view>

class QAction;
class QDialog;
class QStatusBar;
class QWidget;

namespace korvane {

// A hint is "short|long"; a hint without a bar serves as both.
struct HintParts {
    QString Short;
    QString Long;
};
HintParts SplitHint(std::string_view hint);

// Tooltip = short part, status tip = long part (what a window's status bar shows).
void SetHint(QWidget* widget, std::string_view hint);
void SetHint(QAction* action, std::string_view hint);

// Shows in the bar the long hint of whatever the pointer is over inside the window; the
// filter is owned by the window.
void ShowHintsIn(QWidget* window, QStatusBar* bar);

// Enter and Esc do nothing special in the dialog: no default button, Esc swallowed.
void NoDefaultKeys(QDialog* dialog);

} // namespace korvane
