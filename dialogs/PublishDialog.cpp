/*
 * Builds the publish window: a destination field, a layout choice, a read-only result pane, and
 * Dry Run, Publish and Close buttons. Any edit to the destination or layout goes through
 * SettingsChanged, which clears the result and disables Publish. Publish is switched on in just
 * one place: after a dry run of the settings shown whose report is not already live. Start turns
 * the fields into TPublishOptions through Options and stores the choice for the next opening with
 * Remember. It then hands the options to the owner's run callback and writes into the pane either
 * the report text from ReportText, a cancellation note or the error.
 */
#include "dialogs/PublishDialog.h"

#include "dialogs/Browse4Folder.h"
#include "dialogs/DialogFrame.h"
#include "dialogs/StatusHints.h"
#include "dialogs/settings/WindowSettings.h"
#include "model/FileUtils.h"
#include "model/ListRows.h"
#include "publish/Releases.h"
#include "publish/SshPublish.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include <exception>
#include <utility>

namespace korvane {

namespace {

// fromStdString reads the bytes as UTF-8.
QString Text(const std::string& s) {
    return QString::fromStdString(s);
}

// "12 archives, 3,412,345 bytes (3.3 MB)"
QString Amount(int64_t files, int64_t bytes) {
    // A count of exactly 1 takes the singular; the byte count appears twice, grouped in full and
    // in FormatFileSize's shorter form.
    return QStringLiteral("%1 %2, %3 bytes (%4)")
        .arg(Text(FormatGroupedCount(files)),
             files == 1 ? QStringLiteral("archive") : QStringLiteral("archives"),
             Text(FormatGroupedCount(bytes)), Text(FormatFileSize(bytes)));
}

// The layouts in the order of LayoutBox.
constexpr int LayoutAsDest = 0, LayoutReleases = 1, LayoutInPlace = 2;

} // namespace

// FRun is kept and called synchronously from Start; the project folder keys the remembered
// destination and layout.
TPublishDialog::TPublishDialog(QWidget* owner, std::string projectDir, std::string codePage,
                               TRun run)
    : QDialog(owner), FProjectDir(std::move(projectDir)), FCodePage(std::move(codePage)),
      FRun(std::move(run)) {
    setObjectName(QStringLiteral("PublishDialog"));
    setWindowTitle(QStringLiteral("Publish"));
    UseDialogFont(this);

    auto* grid = new QGridLayout;
    auto* destLabel = new QLabel(QStringLiteral("&Destination (folder or host:path)"), this);
    EditDest = new QLineEdit(this);
    EditDest->setObjectName(QStringLiteral("EditDest"));
    EditDest->setMinimumWidth(320);
    // With no '|' in the hint, the tooltip and the status tip get the same text.
    SetHint(EditDest, "A folder clients download from, or [user@]host:path over SSH");
    destLabel->setBuddy(EditDest);
    BrowseDest = new QPushButton(QStringLiteral("&Browse"), this);
    BrowseDest->setObjectName(QStringLiteral("BrowseDest"));
    // "Browse" becomes the tooltip and the rest the status tip.
    SetHint(BrowseDest, "Browse|Browse for a destination folder");
    auto* layoutLabel = new QLabel(QStringLiteral("&Layout"), this);
    LayoutBox = new QComboBox(this);
    LayoutBox->setObjectName(QStringLiteral("LayoutBox"));
    // The item order must match LayoutAsDest, LayoutReleases and LayoutInPlace, because Options
    // maps the current index to a layout.
    LayoutBox->addItems({QStringLiteral("As the destination has it (releases when new)"),
                         QStringLiteral("Releases: a folder per release, current switched"),
                         QStringLiteral("In place: the patch set flat in the destination")});
    layoutLabel->setBuddy(LayoutBox);
    // The labels span both columns; the field and Browse share row 1.
    grid->addWidget(destLabel, 0, 0, 1, 2);
    grid->addWidget(EditDest, 1, 0);
    grid->addWidget(BrowseDest, 1, 1);
    grid->addWidget(layoutLabel, 2, 0, 1, 2);
    grid->addWidget(LayoutBox, 3, 0, 1, 2);

    Result = new QPlainTextEdit(this);
    Result->setObjectName(QStringLiteral("Result"));
    Result->setReadOnly(true);
    // ClickFocus keeps the pane out of the Tab chain while still letting its text be selected.
    Result->setFocusPolicy(Qt::ClickFocus);
    Result->setPlaceholderText(QStringLiteral("Dry Run shows what Publish would copy, link and "
                                              "remove; Publish is offered after it."));

    DryRunButton = new QPushButton(QStringLiteral("D&ry Run"), this);
    DryRunButton->setObjectName(QStringLiteral("DryRunButton"));
    SetHint(DryRunButton, "Dry Run|Show what Publish would do, change nothing");
    PublishButton = new QPushButton(QStringLiteral("&Publish"), this);
    PublishButton->setObjectName(QStringLiteral("PublishButton"));
    SetHint(PublishButton, "Publish|Copy the project to the destination and make it live");
    // Off until a dry run of these settings succeeds.
    PublishButton->setEnabled(false);
    CloseButton = new QPushButton(QStringLiteral("Close"), this);
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(DryRunButton);
    buttons->addWidget(PublishButton);
    buttons->addWidget(CloseButton);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    // Stretch factor 1 gives every extra height of the window to the result pane.
    layout->addWidget(Result, 1);
    layout->addLayout(buttons);

    connect(BrowseDest, &QPushButton::clicked, this, &TPublishDialog::BrowseDestClick);
    connect(DryRunButton, &QPushButton::clicked, this, &TPublishDialog::DryRunClick);
    connect(PublishButton, &QPushButton::clicked, this, &TPublishDialog::PublishClick);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);
    // Typing in the destination or picking another layout throws away the shown result and the
    // Publish it enabled.
    connect(EditDest, &QLineEdit::textChanged, this, &TPublishDialog::SettingsChanged);
    connect(LayoutBox, &QComboBox::currentIndexChanged, this, &TPublishDialog::SettingsChanged);
    // Where this project went last time, as it was asked.
    if (const TPublishChoice last = TPublishChoice::Read(FProjectDir); !last.Dest.empty()) {
        EditDest->setText(Text(last.Dest));
        // Both setText and setCurrentIndex fire SettingsChanged while the saved choice is loaded.
        LayoutBox->setCurrentIndex(last.Layout);
    }
    // Called once more because when nothing was saved no signal fires, and Dry Run's enabled state
    // and default flag would stay unset.
    SettingsChanged();

    SetTabOrder({EditDest, BrowseDest, LayoutBox, DryRunButton, PublishButton, CloseButton});
    resize(560, 380);
}

void TPublishDialog::BrowseDestClick() {
    TBrowse4Folder picker(this);
    picker.Title = "Select the folder to publish to";
    picker.ShowTitle = true;
    // A host:path destination is no local folder, so the picker then opens without a starting
    // folder.
    if (!IsRemoteDestination(EditDest->text().toStdString()))
        picker.InitialDir = EditDest->text().toStdString();
    picker.Execute();
    // A cancelled picker or a folder that no longer exists leaves the field as it was; a chosen
    // folder gets a trailing delimiter.
    if (const std::string chosen = picker.SelectedFolder();
        !chosen.empty() && DirectoryExists(chosen))
        EditDest->setText(Text(IncludeTrailingPathDelimiter(chosen)));
}

// On LayoutAsDest, options.Layout is left as TPublishOptions initialises it.
TPublishOptions TPublishDialog::Options(bool dryRun) const {
    TPublishOptions options;
    options.Project = FProjectDir;
    const std::string dest = EditDest->text().trimmed().toStdString();
    // As korvane-cli publish takes DEST.
    options.Dest =
        IsRemoteDestination(dest) ? dest : IncludeTrailingPathDelimiter(ExpandFileName(dest));
    if (LayoutBox->currentIndex() == LayoutReleases)
        options.Layout = TPublishLayout::Releases;
    else if (LayoutBox->currentIndex() == LayoutInPlace)
        options.Layout = TPublishLayout::InPlace;
    options.DryRun = dryRun;
    options.CodePage = TCodePage(FCodePage);
    return options;
}

void TPublishDialog::SettingsChanged() {
    Result->clear(); // a dry run of other settings must not read as one of these
    PublishButton->setEnabled(false);
    // Dry Run needs a destination that is not just blanks.
    DryRunButton->setEnabled(!EditDest->text().trimmed().isEmpty());
    // Enter runs a dry run after each change; a dry run that offers Publish moves the default
    // there.
    DryRunButton->setDefault(true);
}

void TPublishDialog::Remember() const {
    const QString dest = EditDest->text().trimmed();
    // A URL may carry a user and password before its host: those are not kept.
    if (dest.contains(QStringLiteral("://")) && dest.contains(QLatin1Char('@')))
        return;
    // The trimmed text is stored as typed, not expanded as in Options, along with the combo index.
    TPublishChoice{dest.toStdString(), LayoutBox->currentIndex()}.Write(FProjectDir);
}

void TPublishDialog::DryRunClick() {
    Start(true);
}

void TPublishDialog::PublishClick() {
    Start(false);
}

void TPublishDialog::Start(bool dryRun) {
    // Guards Enter or a direct call while the destination is blank.
    if (EditDest->text().trimmed().isEmpty())
        return;
    const TPublishOptions options = Options(dryRun);
    // Stored before the run, so a cancelled or failed run still keeps the choice.
    Remember();
    Result->clear();
    // Publish stays off after a publish, a failure or a cancel; another dry run is needed to offer
    // it again.
    PublishButton->setEnabled(false);
    try {
        // Start waits for FRun to return; an empty optional means the job was cancelled.
        const std::optional<TPublishReport> report = FRun(options);
        if (!report) {
            Result->setPlainText(dryRun ? QStringLiteral("Dry run cancelled.")
                                        : QStringLiteral("Publish cancelled; the live patch set "
                                                         "is as it was."));
            return;
        }
        Result->setPlainText(ReportText(*report));
        // An already-live dry run offers no Publish, since there is nothing to change.
        if (dryRun && !report->AlreadyLive) {
            PublishButton->setEnabled(true);
            PublishButton->setDefault(true);
            PublishButton->setFocus();
        }
    } catch (const EPublishVerify& error) {
        // One line per problem, as "name: problem", entry by entry.
        QStringList lines{QStringLiteral("The project has problems; nothing was published:")};
        for (const auto& entry : error.Problems)
            for (const auto& problem : entry.Problems)
                lines << Text(entry.Name) + QStringLiteral(": ") + Text(problem);
        Result->setPlainText(lines.join(QLatin1Char('\n')));
    } catch (const std::exception& error) {
        QString text = Text(error.what());
        // Only the first letter of the message is raised; an empty message leaves just the prefix.
        if (!text.isEmpty())
            text[0] = text[0].toUpper();
        Result->setPlainText(
            (dryRun ? QStringLiteral("Dry run failed: ") : QStringLiteral("Publish failed: ")) +
            text);
    }
}

// An already-live report is one line. Otherwise the lines run: copied, then linked (releases
// only), then kept, then layout-specific lines.
QString TPublishDialog::ReportText(const TPublishReport& r) {
    const bool releases = r.Layout == TPublishLayout::Releases;
    if (r.AlreadyLive)
        return QStringLiteral("Already live (%1): nothing to do.")
            .arg(releases ? Text(ReleasesFolder + r.Release) : QStringLiteral("patchlist.xml"));
    QStringList lines;
    lines << (r.DryRun ? QStringLiteral("Dry run, %1 layout: nothing was changed.")
                       : QStringLiteral("Published, %1 layout."))
                 .arg(releases ? QStringLiteral("releases") : QStringLiteral("in place"));
    lines << (r.DryRun ? QStringLiteral("Would copy ") : QStringLiteral("Copied ")) +
                 Amount(r.CopiedFiles, r.CopiedBytes);
    if (releases)
        lines << (r.DryRun ? QStringLiteral("Would link ") : QStringLiteral("Linked ")) +
                     Amount(r.LinkedFiles, r.LinkedBytes) +
                     QStringLiteral(" from the live release");
    if (r.KeptFiles)
        lines << QStringLiteral("Kept ") + Amount(r.KeptFiles, r.KeptBytes) +
                     QStringLiteral(", copied whole by a stopped run");
    // The releases layout ends with the switch of current, naming the old release if there was
    // one, and each release folder removed.
    if (releases) {
        QString line = (r.DryRun ? QStringLiteral("Would switch current to ")
                                 : QStringLiteral("Switched current to ")) +
                       Text(ReleasesFolder + r.Release);
        if (!r.Previous.empty())
            line += QStringLiteral(" (was ") + Text(ReleasesFolder + r.Previous) + QLatin1Char(')');
        lines << line;
        for (const auto& id : r.Removed)
            lines << (r.DryRun ? QStringLiteral("Would remove ") : QStringLiteral("Removed ")) +
                         Text(ReleasesFolder + id);
        return lines.join(QLatin1Char('\n'));
    }
    // In place, a dry run names the changed-archive count; a real run gives the measured gap with
    // three decimals, as "0.412 ms".
    if (r.DryRun)
        lines << QStringLiteral("Would rename %1 changed %2 in one burst, then replace "
                                "patchlist.xml")
                     .arg(Text(FormatGroupedCount(static_cast<int64_t>(r.Plan.Changed.size()))),
                          r.Plan.Changed.size() == 1 ? QStringLiteral("archive")
                                                     : QStringLiteral("archives"));
    else if (r.WindowMeasured)
        lines << QStringLiteral("Replaced patchlist.xml; changed archives came %1 ms before "
                                "their index")
                     .arg(r.WindowMs, 0, 'f', 3);
    else
        lines << QStringLiteral("Replaced patchlist.xml right after the changed archives (on "
                                "the server; the time between was not measured)");
    if (!r.Removed.empty())
        lines << (r.DryRun ? QStringLiteral("Would remove ") : QStringLiteral("Removed ")) +
                     Amount(static_cast<int64_t>(r.Removed.size()), r.RemovedBytes) +
                     QLatin1Char(':');
    // Each removed name is indented two spaces under the count line.
    for (const auto& name : r.Removed)
        lines << QStringLiteral("  ") + Text(name);
    // Archives listed as pending are not removed yet; only their count is shown.
    if (!r.Pending.empty())
        lines << Text(FormatGroupedCount(static_cast<int64_t>(r.Pending.size()))) +
                     QStringLiteral(" archives no index lists wait out their grace period");
    return lines.join(QLatin1Char('\n'));
}

} // namespace korvane
