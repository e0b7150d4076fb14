/*
 * Shows the result of a project check: a bold summary line and, when there is anything to list, a
 * two-column list of problems and of files no entry lists. SummaryText gives either a count of
 * verified entries or a count of problems across the listed entries, with the unlisted files
 * appended. With no rows, the list is hidden and the box locks to a fixed size around the summary.
 */
#include "dialogs/VerifyReport.h"

#include "dialogs/DialogFrame.h"
#include "model/ListRows.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace korvane {

namespace {

QString Text(const std::string& s) {
    return QString::fromStdString(s);
}

// A count of 1 takes the singular word, anything else, 0 included, the plural.
QString Counted(int64_t count, const char* one, const char* many) {
    return Text(FormatGroupedCount(count)) + QLatin1Char(' ') +
           QString::fromUtf8(count == 1 ? one : many);
}

} // namespace

QString TVerifyReportBox::SummaryText(const TVerifyReport& report) {
    const auto checked = static_cast<int64_t>(report.Checked);
    QString text;
    if (report.Passed(false)) {
        text = Counted(checked, "entry verified", "entries verified");
    } else {
        // Sums every entry's problems: entries with 3 and 1 problems out of 50 checked read "4
        // problems in 2 entries of 50 checked".
        int64_t problems = 0;
        for (const auto& entry : report.Entries)
            problems += static_cast<int64_t>(entry.Problems.size());
        text = Counted(problems, "problem", "problems") + QStringLiteral(" in ") +
               Counted(static_cast<int64_t>(report.Entries.size()), "entry", "entries") +
               QStringLiteral(" of ") + Text(FormatGroupedCount(checked)) +
               QStringLiteral(" checked");
    }
    // Unlisted files are appended whether or not the check passed.
    if (!report.Unlisted.empty())
        text += QStringLiteral("; ") +
                Counted(static_cast<int64_t>(report.Unlisted.size()), "file", "files") +
                QStringLiteral(" in the project folder that no entry lists");
    return text;
}

TVerifyReportBox::TVerifyReportBox(QWidget* owner, const TVerifyReport& report) : QDialog(owner) {
    setObjectName(QStringLiteral("VerifyReportBox"));
    setWindowTitle(QStringLiteral("Verify Project"));
    UseDialogFont(this);
    auto* layout = new QVBoxLayout(this);
    Summary = new QLabel(SummaryText(report), this);
    Summary->setObjectName(QStringLiteral("Summary"));
    Summary->setWordWrap(true);
    QFont bold = Summary->font();
    bold.setBold(true);
    Summary->setFont(bold);
    layout->addWidget(Summary);

    Problems = new QTreeWidget(this);
    Problems->setObjectName(QStringLiteral("Problems"));
    Problems->setHeaderLabels({QStringLiteral("File"), QStringLiteral("Problem")});
    Problems->setRootIsDecorated(false);
    Problems->setUniformRowHeights(true);
    Problems->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The tooltips show the full text when a column is too narrow for it.
    auto add = [this](const std::string& name, const QString& problem) {
        auto* row = new QTreeWidgetItem(Problems, {Text(name), problem});
        row->setToolTip(0, row->text(0));
        row->setToolTip(1, problem);
    };
    for (const auto& entry : report.Entries)
        for (const auto& problem : entry.Problems)
            add(entry.Name, Text(problem));
    // Unlisted files share the list with problems, marked as not an error.
    for (const auto& name : report.Unlisted)
        add(name, QStringLiteral("no entry lists this file (not an error)"));
    Problems->header()->setSectionResizeMode(0, QHeaderView::Interactive);
    Problems->header()->setStretchLastSection(true);
    Problems->setColumnWidth(0, 260);
    // A list with no rows is hidden, leaving only the summary.
    Problems->setVisible(Problems->topLevelItemCount() > 0);
    layout->addWidget(Problems, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Enter closes the box.
    buttons->button(QDialogButtonBox::Close)->setDefault(true);
    layout->addWidget(buttons);
    if (Problems->topLevelItemCount() > 0) {
        resize(620, 360);
    } else { // one line: a box of fixed size
        // The fixed size constraint makes the box fit the summary and button, with the 300-pixel
        // minimum keeping the title readable.
        UseFixedDialogFlags(this);
        Summary->setMinimumWidth(300); // room for the title too
        layout->setSizeConstraint(QLayout::SetFixedSize);
    }
}

} // namespace korvane
