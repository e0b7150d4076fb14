#pragma once

#include "dialogs/Progress.h"

#include <QPointer>
#include <QWidget>

namespace korvane {

// Runs the closing steps of a progress window however the scope is left: the window it
// disabled is enabled again, the box may close and closes.
class ProgressScope {
public:
    ProgressScope(QWidget& form, TProgressBox* box) : FForm(form), FBox(box) {}
    ~ProgressScope() {
        FForm.setEnabled(true);
        if (FBox) {
            FBox->Busy = false;
            FBox->CloseBox();
        }
    }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

private:
    QWidget& FForm;
    QPointer<TProgressBox> FBox;
};

} // namespace korvane
