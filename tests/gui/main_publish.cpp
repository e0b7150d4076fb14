// File > Publish through the window: a dry run first, then the real publish into a local
// folder, on the same core as korvane-cli publish.
#include "main_fixture.h"

#include "dialogs/Progress.h"
#include "dialogs/PublishDialog.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace korvane;
using namespace korvane::testing;

class MainPublishTest : public QObject {
    Q_OBJECT

private:
    static std::string BuildProject(WindowFixture& f) {
        const std::string in = f.Folder("in"), out = f.Folder("out");
        WriteFile(in + "a.txt", SampleBytes(3000, 1));
        WriteFile(in + "sub/b.bin", SampleBytes(70000, 2));
        f.Build(in, out);
        return out;
    }

    static int64_t ArchiveBytes(const std::string& project) {
        int64_t total = 0;
        for (const auto& entry : WindowFixture::SavedIndex(project))
            total += entry.ArchiveSize;
        return total;
    }

    // What a destination holds besides the lock file every publish takes.
    static QStringList Written(const std::string& dest) {
        QStringList names;
        for (const auto& item : fs::directory_iterator(dest))
            if (item.path().filename() != ".korvane-publish.lock")
                names << QString::fromStdString(item.path().filename().string());
        return names;
    }

    // Runs File > Publish with steps done on the dialog while it is up.
    static void Publish(WindowFixture& f, const std::function<void(TPublishDialog&)>& steps) {
        int seen = 0;
        f.OnOtherDialog = [&](QDialog* dialog) {
            if (auto* box = qobject_cast<TPublishDialog*>(dialog)) {
                ++seen;
                steps(*box);
            }
            return int(QDialog::Rejected);
        };
        f.Form->FilePublish->trigger();
        QCOMPARE(seen, 1);
    }

private slots:
    // The dialog opens with the destination and layout last used for the same project.
    void remembersTheLastDestinationPerProject() {
        WindowFixture f;
        BuildProject(f);
        const std::string dest = f.Folder("www");
        Publish(f, [&](TPublishDialog& d) {
            QCOMPARE(d.EditDest->text(), QString());
            d.EditDest->setText(QString::fromStdString(dest));
            d.LayoutBox->setCurrentIndex(2);
            d.DryRunButton->click();
        });
        Publish(f, [&](TPublishDialog& d) {
            QCOMPARE(d.EditDest->text(), QString::fromStdString(dest));
            QCOMPARE(d.LayoutBox->currentIndex(), 2);
            QCOMPARE(d.Result->toPlainText(), QString()); // no dry run of this opening yet
            QVERIFY(!d.PublishButton->isEnabled());
            // A URL with a password in it is not kept.
            d.EditDest->setText(QStringLiteral("s3://key:secret@bucket/game/"));
            d.DryRunButton->click();
        });
        Publish(f, [&](TPublishDialog& d) {
            QCOMPARE(d.EditDest->text(), QString::fromStdString(dest));
        });
        // Another project has its own.
        const std::string other = f.Folder("other");
        WriteProject(other, {{"x.dat", 10, true, 5}});
        f.Form->FileClose->trigger();
        f.Open(other);
        Publish(f, [&](TPublishDialog& d) { QCOMPARE(d.EditDest->text(), QString()); });
    }

    // A time the publish did not measure (over SSH) is not shown as a number.
    void unmeasuredWindowIsNotShown() {
        TPublishReport report;
        report.Layout = TPublishLayout::InPlace;
        report.WindowMs = 0;
        QString text = TPublishDialog::ReportText(report);
        QVERIFY2(text.contains(QStringLiteral("Replaced patchlist.xml")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral(" ms ")), qPrintable(text));
        report.WindowMs = 1.25;
        report.WindowMeasured = true;
        text = TPublishDialog::ReportText(report);
        QVERIFY2(text.contains(QStringLiteral("came 1.250 ms before their index")),
                 qPrintable(text));
    }

    // Dry run: the counts and bytes, nothing written; Publish only then; the result live.
    void dryRunThenPublishToAFolder() {
        WindowFixture f;
        const std::string project = BuildProject(f);
        const std::string dest = f.Folder("www");
        const int64_t bytes = ArchiveBytes(project);
        const QString copy = QStringLiteral("2 archives, %1 bytes")
                                 .arg(QLocale(QLocale::English).toString(qlonglong(bytes)));
        int progressBoxes = 0, before = 0;
        TMainForm::ProgressWatch = [&](TProgressBox* box) {
            QVERIFY(box->CancelButton);
            // The box belongs to the dialog, so that the window manager keeps it above that.
            QVERIFY(qobject_cast<TPublishDialog*>(box->parentWidget()));
            ++progressBoxes;
        };
        Publish(f, [&](TPublishDialog& d) {
            QVERIFY(!d.PublishButton->isEnabled());
            // S3 through the same core, keys from the environment only.
            qunsetenv("AWS_ACCESS_KEY_ID");
            d.EditDest->setText(QStringLiteral("s3://bucket/game/"));
            d.DryRunButton->click();
            QVERIFY2(d.Result->toPlainText().contains(QStringLiteral("AWS_ACCESS_KEY_ID")),
                     qPrintable(d.Result->toPlainText()));
            QVERIFY(!d.PublishButton->isEnabled());
            before = progressBoxes;
            d.EditDest->setText(QString::fromStdString(dest));
            QVERIFY(!d.PublishButton->isEnabled());
            d.DryRunButton->click();
            const QString dry = d.Result->toPlainText();
            QVERIFY2(dry.contains(QStringLiteral("Would copy ") + copy), qPrintable(dry));
            QVERIFY2(dry.contains(QStringLiteral("Would switch current to releases/")),
                     qPrintable(dry));
            QCOMPARE(Written(dest), QStringList()); // a dry run writes nothing
            QVERIFY(d.PublishButton->isEnabled());

            // Other settings need their own dry run; the old one's text goes with it.
            d.LayoutBox->setCurrentIndex(2);
            QVERIFY(!d.PublishButton->isEnabled());
            QCOMPARE(d.Result->toPlainText(), QString());
            d.LayoutBox->setCurrentIndex(0);
            d.DryRunButton->click();
            d.PublishButton->click();
            const QString done = d.Result->toPlainText();
            QVERIFY2(done.startsWith(QStringLiteral("Published, releases layout.")),
                     qPrintable(done));
            QVERIFY2(done.contains(QStringLiteral("Copied ") + copy), qPrintable(done));
            QVERIFY(!d.PublishButton->isEnabled());
        });
        QCOMPARE(progressBoxes - before, 3);
        QCOMPARE(ReadFile(dest + "current/patchlist.xml"), ReadFile(project + "patchlist.xml"));
        QCOMPARE(DecodeArchive(ReadFile(dest + "current/sub/b.bin.lzma")),
                 ReadFile(f.Path("in/sub/b.bin")));

        // Published once: a second dry run says there is nothing to do.
        Publish(f, [&](TPublishDialog& d) {
            d.EditDest->setText(QString::fromStdString(dest));
            d.DryRunButton->click();
            QVERIFY2(d.Result->toPlainText().startsWith(QStringLiteral("Already live")),
                     qPrintable(d.Result->toPlainText()));
            QVERIFY(!d.PublishButton->isEnabled());
        });
        QVERIFY(f.Boxes.empty());
    }

    // In place, as the layout box asks: the patch set flat in the folder.
    void inPlaceLayout() {
        WindowFixture f;
        const std::string project = BuildProject(f);
        const std::string dest = f.Folder("flat");
        Publish(f, [&](TPublishDialog& d) {
            d.EditDest->setText(QString::fromStdString(dest));
            d.LayoutBox->setCurrentIndex(2);
            d.DryRunButton->click();
            QVERIFY2(d.Result->toPlainText().contains(QStringLiteral("in place layout")),
                     qPrintable(d.Result->toPlainText()));
            d.PublishButton->click();
            QVERIFY2(d.Result->toPlainText().contains(QStringLiteral("Replaced patchlist.xml")),
                     qPrintable(d.Result->toPlainText()));
        });
        QCOMPARE(ReadFile(dest + "patchlist.xml"), ReadFile(project + "patchlist.xml"));
        QVERIFY(!fs::exists(dest + "current"));
    }

    // A damaged project: the dry run names the problem, Publish is not offered.
    void damagedProjectIsNotPublished() {
        WindowFixture f;
        const std::string project = BuildProject(f);
        std::string bytes = ReadFile(project + "a.txt.lzma");
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x55);
        WriteFile(project + "a.txt.lzma", bytes);
        const std::string dest = f.Folder("www");
        Publish(f, [&](TPublishDialog& d) {
            d.EditDest->setText(QString::fromStdString(dest));
            d.DryRunButton->click();
            const QString text = d.Result->toPlainText();
            QVERIFY2(text.startsWith(QStringLiteral("The project has problems")), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("\na.txt: ")), qPrintable(text));
            QVERIFY(!d.PublishButton->isEnabled());
        });
        QCOMPARE(Written(dest), QStringList());
    }

    // Cancel during the publish: said so, nothing live.
    void cancelLeavesNothingLive() {
        WindowFixture f;
        BuildProject(f);
        const std::string dest = f.Folder("www");
        bool cancel = false;
        TMainForm::ProgressWatch = [&](TProgressBox* box) {
            if (cancel)
                box->CancelClick();
        };
        Publish(f, [&](TPublishDialog& d) {
            d.EditDest->setText(QString::fromStdString(dest));
            d.DryRunButton->click();
            cancel = true;
            d.PublishButton->click();
            QVERIFY2(d.Result->toPlainText().startsWith(QStringLiteral("Publish cancelled")),
                     qPrintable(d.Result->toPlainText()));
        });
        QVERIFY(!fs::exists(dest + "current"));
        QVERIFY(f.Form->isEnabled());
    }
};

QTEST_MAIN(MainPublishTest)
#include "main_publish.moc"
