#pragma once

#include "workers/VerifyProject.h"

#include <QDialog>
#include <QString>

class QLabel;
class QTreeWidget;

namespace korvane {

// What Verify Project found: a summary line ("1,234 entries verified", or how many problems
// in how many entries) above a list of each problem with the entry it belongs to.
class TVerifyReportBox : public QDialog {
    Q_OBJECT
public:
    TVerifyReportBox(QWidget* owner, const TVerifyReport& report);

    QLabel* Summary = nullptr;
    QTreeWidget* Problems = nullptr; // name, problem; files no entry lists come last

    static QString SummaryText(const TVerifyReport& report);
};

} // namespace korvane
