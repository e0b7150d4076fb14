#pragma once

#include <QObject>
#include <string_view>

class QAction;
class QDialog;
class QGroupBox;
class QPushButton;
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

// Tahoma 11 pixels, falling back to the system's sans font.
void UseDialogFont(QWidget* window);

// Enter and Esc do nothing special in the dialog: no default button, Esc swallowed.
void NoDefaultKeys(QDialog* dialog);

// The common frame of the dialogs: a group frame on the left (GroupBox), a column of OK and
// Cancel on the right (ButtonBox), a status bar with the hints along the bottom.
struct DialogFrame {
    QGroupBox* GroupBox;
    QPushButton* Ok;
    QPushButton* Cancel;
    QStatusBar* StatusBar;
};
DialogFrame BuildDialogFrame(QDialog* dialog, int buttonBoxWidth, const char* okName,
                             const char* okHint, const char* cancelName);

} // namespace korvane
