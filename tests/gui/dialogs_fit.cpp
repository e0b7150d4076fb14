// Every dialog at the smallest size it allows: no label or button cut (a label that elides on
// purpose shows its whole text in a tip and is left out).
#include "dialogs/About.h"
#include "dialogs/AddFiles.h"
#include "dialogs/ElidedLabel.h"
#include "dialogs/NewProject.h"
#include "dialogs/Options.h"
#include "dialogs/Progress.h"
#include "dialogs/PublishDialog.h"
#include "dialogs/VerifyReport.h"
#include "dialogs/settings/PatcherOptions.h"
#include "dialogs/settings/Registry.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

using namespace korvane;

namespace {

// What of a dialog's texts does not fit where it is shown, "" when all does.
QStringList CutTexts(QDialog& dialog) {
    // Skips hidden labels, TElidedLabels, empty texts and rich text, whose markup would be
    // measured as plain characters.
    QStringList cut;
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&dialog) || qobject_cast<TElidedLabel*>(label) ||
            label->text().isEmpty() || label->textFormat() == Qt::RichText ||
            Qt::mightBeRichText(label->text()))
            continue;
        const QRect room = label->contentsRect();
        // TextShowMnemonic makes an & count as the shortcut marker rather than a visible
        // character; the height check catches wrapped text that needs more lines than the label
        // has.
        const int flags = Qt::TextShowMnemonic | (label->wordWrap() ? Qt::TextWordWrap : 0);
        const QRect needed = label->fontMetrics().boundingRect(room, flags, label->text());
        if (needed.width() > room.width() || needed.height() > room.height())
            cut << label->text();
    }
    for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(&dialog) || button->text().isEmpty() ||
            qobject_cast<QCheckBox*>(button))
            continue;
        // A button is cut when its preferred width is more than 8 pixels beyond its actual width;
        // check boxes are left out above.
        if (button->sizeHint().width() > button->width() + 8) // the style's own padding
            cut << button->text();
    }
    return cut;
}

void ShowSmallest(QDialog& dialog) {
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // A set, non-empty minimumSize wins, otherwise minimumSizeHint; either way the size is then
    // raised to at least minimumSizeHint.
    const QSize smallest = dialog.minimumSize().isValid() && !dialog.minimumSize().isEmpty()
                               ? dialog.minimumSize()
                               : dialog.minimumSizeHint();
    dialog.resize(smallest.expandedTo(dialog.minimumSizeHint()));
    // Lets the resize and the layout take effect before the texts are measured.
    QCoreApplication::processEvents();
}

} // namespace

class DialogsFitTest : public QObject {
    Q_OBJECT
    QTemporaryDir FStore;

private slots:
    void initTestCase() {
        QVERIFY(FStore.isValid());
        // Settings go to the temporary folder for the whole run.
        SetRegistryFolder(QFile::encodeName(FStore.path()).toStdString() + "/");
        ReleasePatcherOptions();
    }

    void everyDialogAtItsSmallestSize() {
        tStringHash<TFileItem> files(10);
        auto* file = new TFileItem;
        // A long name with a folder part, so the Add Files list gets a wide row.
        file->FileName = "a file with a rather long name in a folder\\of its own.dat";
        file->Size = 123456;
        files.Put(file->FileName, file);

        TVerifyReport report;
        report.Checked = 3;
        report.Entries.push_back({"sub\\b.bin", {"archive data is corrupt"}});

        std::vector<std::unique_ptr<QDialog>> dialogs;
        dialogs.emplace_back(new TOptionsBox(nullptr, "windows-1250"));
        // Picks a code page other than the one the box was opened with.
        static_cast<TOptionsBox*>(dialogs.back().get())
            ->CodePageBox->setCurrentText(QStringLiteral("windows-1252"));
        dialogs.emplace_back(new TAboutBox(nullptr));
        dialogs.emplace_back(new TNewProjectForm(nullptr, "/srv/in/", "/srv/out/"));
        dialogs.emplace_back(new TAddFilesForm(nullptr, files));
        dialogs.emplace_back(
            new TPublishDialog(nullptr, "/srv/out/", "windows-1252", [](const TPublishOptions&) {
                return std::optional<TPublishReport>();
            }));
        dialogs.emplace_back(new TVerifyReportBox(nullptr, report));
        // The report box is shown twice, once with one entry and once with none.
        dialogs.emplace_back(new TVerifyReportBox(nullptr, TVerifyReport{}));
        auto* box = new TProgressBox(nullptr);
        // The unique_ptr owns the box, so closing it must not also delete it.
        box->setAttribute(Qt::WA_DeleteOnClose, false);
        box->ShowBatch();
        box->SetBatchProgress(812, 3000, int64_t(1) << 30, int64_t(5) << 30, {});
        // Filled as in a running batch, so the progress labels are measured with text in them.
        box->TimeLeft->setText(TProgressBox::TimeLeftText(1, 10000, 3600 * 1000));
        dialogs.emplace_back(box);

        for (auto& dialog : dialogs) {
            ShowSmallest(*dialog);
            const QStringList cut = CutTexts(*dialog);
            QVERIFY2(cut.isEmpty(),
                     qPrintable(QString::fromUtf8(dialog->metaObject()->className()) +
                                QStringLiteral(": ") + cut.join(QStringLiteral(" | "))));
            dialog->hide();
        }
        // The dialogs are destroyed before FreeAll frees the items the Add Files dialog was given.
        dialogs.clear();
        files.FreeAll();
    }
};

QTEST_MAIN(DialogsFitTest)
#include "dialogs_fit.moc"
