#pragma once

#include <QDialog>

class QComboBox;
class QSlider;
class QLabel;

namespace korvane {

inline constexpr const char* LevelNames[6] = {"", "Fast", "Normal", "Max", "Ultra", "Ultra64"};

// Shows and stores the compression level (1 to 5) and the code page of the names in the
// index through PatcherOptions().
class TOptionsBox : public QDialog {
    Q_OBJECT
public:
    explicit TOptionsBox(QWidget* owner);

    int Level = 2;
    QSlider* TrackBar = nullptr;
    QLabel* Label2 = nullptr;
    QComboBox* CodePageBox = nullptr;

    void TrackBarChange();
    void OKClick();
    void CancelClick();
};

} // namespace korvane
