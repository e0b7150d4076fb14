#pragma once

#include "workers/ArchiveFormat.h"

#include <QDialog>

class QSlider;
class QLabel;

namespace korvane {

// Shows and stores the compression level (1 to 5) through PatcherOptions().
class TOptionsBox : public QDialog {
    Q_OBJECT
public:
    explicit TOptionsBox(QWidget* owner);

    int Level = DefaultLevel;
    QSlider* TrackBar = nullptr;
    QLabel* Label2 = nullptr;

    void TrackBarChange();
    void OKClick();
    void CancelClick();
};

} // namespace korvane
