// File > Verify Project through the window: the core's check of a real project, its report,
// Cancel, and the enabled states of Verify and Publish.
#include "main_fixture.h"

#include "dialogs/Progress.h"
#include "dialogs/VerifyReport.h"

#include <QAction>
#include <QLabel>
#include <QPointer>
#include <QStatusBar>
#include <QTreeWidget>

using namespace korvane;
using namespace korvane::testing;

class MainVerifyTest : public QObject {
    Q_OBJECT

private:
    // A project of three real archives built by the window.
    static std::string BuildProject(WindowFixture& f) {
        const std::string in = f.Folder("in"), out = f.Folder("out");
        WriteFile(in + "a.txt", SampleBytes(3000, 1));
        WriteFile(in + "sub/b.bin", SampleBytes(70000, 2));
        WriteFile(in + "sub/c.dat", SampleBytes(5000, 3));
        f.Build(in, out);
        return out;
    }

    struct Shown {
        QString Summary;
        std::vector<std::pair<QString, QString>> Rows; // name, problem
        int Reports = 0;
    };
    static Shown RunVerify(WindowFixture& f) {
        Shown shown;
        f.OnOtherDialog = [&](QDialog* dialog) {
            if (auto* box = qobject_cast<TVerifyReportBox*>(dialog)) {
                ++shown.Reports;
                shown.Summary = box->Summary->text();
                for (int i = 0; i < box->Problems->topLevelItemCount(); ++i)
                    shown.Rows.emplace_back(box->Problems->topLevelItem(i)->text(0),
                                            box->Problems->topLevelItem(i)->text(1));
            }
            return int(QDialog::Rejected);
        };
        f.Form->FileVerify->trigger();
        return shown;
    }

private slots:
    void enabledOnlyWithAProject() {
        WindowFixture f;
        QVERIFY(!f.Form->FileVerify->isEnabled());
        QVERIFY(!f.Form->FilePublish->isEnabled());
        const std::string out = BuildProject(f);
        QVERIFY(f.Form->FileVerify->isEnabled());
        QVERIFY(f.Form->FilePublish->isEnabled());
        f.Form->FileClose->trigger();
        QVERIFY(!f.Form->FileVerify->isEnabled());
        QVERIFY(!f.Form->FilePublish->isEnabled());
    }

    void cleanProjectSaysHowManyEntries() {
        WindowFixture f;
        BuildProject(f);
        const Shown shown = RunVerify(f);
        QCOMPARE(shown.Reports, 1);
        QCOMPARE(shown.Summary, QStringLiteral("3 entries verified"));
        QVERIFY(shown.Rows.empty());
        QVERIFY(f.Boxes.empty());
    }

    // A damaged archive, a missing one and a stray file: each named with what is wrong.
    void damagedProjectNamesEachProblem() {
        WindowFixture f;
        const std::string out = BuildProject(f);
        std::string bytes = ReadFile(out + "sub/b.bin.lzma");
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x55);
        WriteFile(out + "sub/b.bin.lzma", bytes);
        fs::remove(out + "a.txt.lzma");
        WriteFile(out + "stray.bin", "x");

        const Shown shown = RunVerify(f);
        QCOMPARE(shown.Reports, 1);
        QCOMPARE(shown.Summary, QStringLiteral("3 problems in 2 entries of 3 checked; 1 file in "
                                               "the project folder that no entry lists"));
        // Each row names the entry and what the check found; the stray file comes last.
        QCOMPARE(int(shown.Rows.size()), 4);
        QCOMPARE(shown.Rows[0].first, QStringLiteral("a.txt"));
        QCOMPARE(shown.Rows[0].second, QStringLiteral("archive a.txt.lzma is missing"));
        QCOMPARE(shown.Rows[1].first, QStringLiteral("sub\\b.bin"));
        QVERIFY2(shown.Rows[1].second.startsWith(QStringLiteral("archive CRC-32 is ")),
                 qPrintable(shown.Rows[1].second));
        QCOMPARE(shown.Rows[2].first, QStringLiteral("sub\\b.bin"));
        QCOMPARE(shown.Rows[2].second, QStringLiteral("archive data is corrupt"));
        QCOMPARE(shown.Rows[3].first, QStringLiteral("stray.bin"));

        // The entries with problems stay marked in the list once the report is closed, until
        // a refresh, which also shows the removed archive as missing.
        const auto marked = [&](const QString& caption) {
            const QTreeWidgetItem* row = f.Row(caption);
            return row && row->data(0, Qt::ToolTipRole).isValid() &&
                   row->foreground(0).style() != Qt::NoBrush;
        };
        QVERIFY(marked("a.txt"));
        QVERIFY(marked("sub\\b.bin"));
        QVERIFY(!marked("sub\\c.dat"));
        QVERIFY(
            f.Row("sub\\b.bin")->toolTip(0).contains(QStringLiteral("archive data is corrupt")));
        f.Form->ListRefresh->trigger();
        QVERIFY(!marked("a.txt"));
        QVERIFY(!marked("sub\\b.bin"));
        QCOMPARE(f.Row("a.txt")->text(2), QStringLiteral("missing"));
    }

    // Cancel shows no half report, and the window takes commands again.
    void cancelShowsNoReport() {
        WindowFixture f;
        BuildProject(f);
        QPointer<TProgressBox> seen;
        TMainForm::ProgressWatch = [&](TProgressBox* box) {
            seen = box;
            box->CancelClick();
        };
        const Shown shown = RunVerify(f);
        QVERIFY(seen);
        QCOMPARE(shown.Reports, 0);
        QVERIFY(f.Boxes.empty());
        QVERIFY(f.Form->isEnabled());
        QVERIFY(f.Form->FileVerify->isEnabled());
        QCOMPARE(f.Form->StatusBar->currentMessage(),
                 QStringLiteral("Verify cancelled; the project is unchanged."));
    }
};

QTEST_MAIN(MainVerifyTest)
#include "main_verify.moc"
