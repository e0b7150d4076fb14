#pragma once

#include "workers/ArchiveFormat.h"

#include <QDialog>
#include <string>

class QComboBox;
class QSlider;
class QLabel;

namespace korvane {

// Shows and stores the compression level and the code page of the names in the index
// through PatcherOptions().
class TOptionsBox : public QDialog {
    Q_OBJECT
public:
    // openCodePage: the code page of the project open in the window; empty when none is.
    explicit TOptionsBox(QWidget* owner, std::string openCodePage = {});

    int Level = DefaultLevel;
    QSlider* TrackBar = nullptr;
    QLabel* Label2 = nullptr;
    QComboBox* CodePageBox = nullptr;
    QLabel* CodePageNote = nullptr; // when a new code page takes effect

    void CodePageChange();

    void TrackBarChange();
    void OKClick();
    void CancelClick();

private:
    std::string FOpenCodePage;
};

} // namespace korvane
