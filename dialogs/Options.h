#pragma once

#include "workers/ArchiveFormat.h"

#include <QDialog>

class QComboBox;
class QSlider;
class QLabel;

namespace korvane {

// Shows and stores the compression level and the code page of the names in the index
// through PatcherOptions().
class TOptionsBox : public QDialog {
    Q_OBJECT
public:
    explicit TOptionsBox(QWidget* owner);

    int Level = DefaultLevel;
    QSlider* TrackBar = nullptr;
    QLabel* Label2 = nullptr;
    QComboBox* CodePageBox = nullptr;

    void TrackBarChange();
    void OKClick();
    void CancelClick();
};

} // namespace korvane
