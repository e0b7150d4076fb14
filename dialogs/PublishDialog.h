#pragma once

#include "publish/Publish.h"

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>
#include <string>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace korvane {

// File > Publish: where to (a folder or [USER@]HOST:PATH) and in which layout; Dry Run shows
// what would be copied, linked and removed, and only then Publish does it.
class TPublishDialog : public QDialog {
    Q_OBJECT
public:
    // run publishes (or tries) with the options on the window's worker; nothing when cancelled.
    using TRun = std::function<std::optional<TPublishReport>(const TPublishOptions&)>;
    TPublishDialog(QWidget* owner, std::string projectDir, std::string codePage, TRun run);

    QLineEdit* EditDest = nullptr;
    QPushButton* BrowseDest = nullptr;
    QComboBox* LayoutBox = nullptr; // as DEST has it, releases, in place
    QPushButton* DryRunButton = nullptr;
    QPushButton* PublishButton = nullptr; // enabled by a dry run of the same settings
    QPushButton* CloseButton = nullptr;
    QPlainTextEdit* Result = nullptr;

    void BrowseDestClick();
    void DryRunClick();
    void PublishClick();

    // The options of the settings shown, DryRun as asked.
    TPublishOptions Options(bool dryRun) const;
    // What a report says, for people: counts with bytes, the switch, what goes.
    static QString ReportText(const TPublishReport& report);

private:
    void Start(bool dryRun);
    void SettingsChanged(); // a dry run of other settings says nothing about these
    void Remember() const;  // the destination and layout, for the next opening

    std::string FProjectDir;
    std::string FCodePage;
    TRun FRun;
};

} // namespace korvane
