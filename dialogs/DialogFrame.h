#pragma once

class QDialog;
class QGroupBox;
class QPushButton;
class QStatusBar;
class QWidget;

namespace korvane {

// Tahoma 11 pixels, falling back to the system's sans font.
void UseDialogFont(QWidget* window);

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
