#pragma once

#include <Qt>
#include <initializer_list>

class QDialog;
class QGroupBox;
class QPushButton;
class QStatusBar;
class QWidget;

namespace korvane {

// Tahoma 11 pixels, falling back to the system's sans font.
void UseDialogFont(QWidget* window);

// Window flags of a dialog of fixed size: title and close box, no minimise or maximise
// (maximise could do nothing, and a minimised dialog hides its modal owner with it).
inline constexpr Qt::WindowFlags FixedDialogFlags =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
void UseFixedDialogFlags(QDialog* dialog);

// Tab goes through widgets in this order (top to bottom, left to right as laid out).
void SetTabOrder(std::initializer_list<QWidget*> widgets);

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
