// The main window: enabling, keys, Open, Close, the rows and the top-level error report.
#include "main_fixture.h"

#include "dialogs/Options.h"
#include "model/Exception.h"
#include "workspace/ErrorReport.h"

#include <QAction>
#include <QStatusBar>

using namespace korvane;
using namespace korvane::testing;

class MainWindowTest : public QObject {
    Q_OBJECT

private:
    // Key tests need the form active and the list focused so shortcuts reach the actions; a failed
    // wait records the failure but returns only from this helper.
    static void ShowActive(TMainForm& form) {
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.ListView->setFocus();
    }

private slots:
    void actionsFollowTheProjectState() {
        WindowFixture f;
        TMainForm& form = *f.Form;
        // One row per action: its caption with mnemonic '&', its shortcut, and whether it is
        // enabled without and with a project; the same table is checked in all three states below.
        struct Row {
            QAction* Action;
            const char* Caption;
            QKeySequence Key;
            bool WithoutProject;
            bool WithProject;
        };
        const Row rows[] = {
            {form.FileNew, "&New", QKeySequence("Ctrl+N"), true, false},
            {form.FileOpen, "&Open", QKeySequence("Ctrl+O"), true, false},
            {form.FileClose, "&Close", QKeySequence("Ctrl+C"), false, true},
            {form.EditAddFiles, "A&dd Files ...", QKeySequence("Ins"), false, true},
            {form.ListDelete, "De&lete", QKeySequence("Del"), false, true},
            {form.ListSelectAll, "Select &All", QKeySequence("Ctrl+A"), false, true},
            {form.EditOptions, "&Options", QKeySequence(), true, true},
            {form.HelpAboutItem, "&About...", QKeySequence(), true, true},
            {form.FileExitItem, "E&xit", QKeySequence(), true, true},
        };
        for (const Row& row : rows) {
            QCOMPARE(row.Action->text(), QString(row.Caption));
            QCOMPARE(row.Action->shortcut(), row.Key);
            // The caption is the failure message, naming which action was in the wrong state.
            QVERIFY2(row.Action->isEnabled() == row.WithoutProject, row.Caption);
        }
        QCOMPARE(form.FileOpen->toolTip(), QString("Open"));
        QCOMPARE(form.FileOpen->statusTip(), QString("Open existing project"));

        const std::string project = f.Folder("project");
        WriteProject(project, {{"a.dat", 10, true, 5}});
        f.Open(project);
        QVERIFY(form.Project());
        for (const Row& row : rows)
            QVERIFY2(row.Action->isEnabled() == row.WithProject, row.Caption);

        // Close must return both the actions and the emptied list to the no-project state.
        form.FileClose->trigger();
        QVERIFY(!form.Project());
        QCOMPARE(form.ListView->topLevelItemCount(), 0);
        for (const Row& row : rows)
            QVERIFY2(row.Action->isEnabled() == row.WithoutProject, row.Caption);
    }

    void keysActOnlyWhenEnabled() {
        WindowFixture f;
        TMainForm& form = *f.Form;
        ShowActive(form);
        // The New Project dialog that Ctrl+N shows is declined, so no project is made and the next
        // keys still act without one.
        f.NewProjectOk = false;

        // No project: Close, Add Files, Delete and Select All keys do nothing.
        QTest::keyClick(form.ListView, Qt::Key_Insert);
        // With Close and Add Files disabled, neither Insert nor Ctrl+C opens a folder picker.
        QTest::keyClick(form.ListView, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(f.PickerTitles.empty());
        QTest::keyClick(form.ListView, Qt::Key_N, Qt::ControlModifier);
        // DialogsSeen holds the class names of the dialogs shown; Ctrl+N shows exactly one New
        // Project form.
        QCOMPARE(f.DialogsSeen, std::vector<std::string>{"korvane::TNewProjectForm"});
        QTest::keyClick(form.ListView, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(f.PickerTitles, std::vector<std::string>{SSelectProjectFolder});

        const std::string project = f.Folder("project");
        WriteProject(project, {{"a.dat", 10, true, 5}, {"b.dat", 10, true, 5}});
        f.Open(project);
        QCOMPARE(form.ListView->topLevelItemCount(), 2);
        // Cleared so the checks below see only what the keys do with a project open.
        f.DialogsSeen.clear();
        f.PickerTitles.clear();

        // A project open: New and Open keys do nothing; Ins asks for the folder to add.
        QTest::keyClick(form.ListView, Qt::Key_N, Qt::ControlModifier);
        QTest::keyClick(form.ListView, Qt::Key_O, Qt::ControlModifier);
        QVERIFY(f.DialogsSeen.empty());
        QVERIFY(f.PickerTitles.empty());
        // The Add Files picker answers nothing, so Insert adds no rows and Select All below still
        // finds two.
        f.PickerAnswer.clear();
        QTest::keyClick(form.ListView, Qt::Key_Insert);
        QCOMPARE(f.PickerTitles, std::vector<std::string>{SSelectAddFolder});

        // Select All then Delete removes both rows, yet the project stays open.
        QTest::keyClick(form.ListView, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(form.ListView->selectedItems().size(), 2);
        QTest::keyClick(form.ListView, Qt::Key_Delete);
        QCOMPARE(form.ListView->topLevelItemCount(), 0);
        QVERIFY(form.Project());

        // Ctrl+C is Close, also with the list in focus.
        QTest::keyClick(form.ListView, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(!form.Project());
        QCOMPARE(form.ListView->topLevelItemCount(), 0);
        QVERIFY(form.FileOpen->isEnabled());
    }

    void openFolderWithoutIndexOpensNothing() {
        WindowFixture f;
        const std::string empty = f.Folder("empty");
        // The trailing '/' is dropped, yet OutputDir comes back with it, so the folder is stored
        // with its separator.
        f.Open(empty.substr(0, empty.size() - 1)); // as a picker gives it, maybe without '/'
        QVERIFY(!f.Form->Project());
        QCOMPARE(f.Form->OutputDir(), empty);
        // Said, not silent; an empty list says the same.
        QCOMPARE(f.Boxes.size(), size_t(1));
        QCOMPARE(f.Boxes[0].Text,
                 QString::fromStdString("The folder \"" + empty + "\" holds no patch list."));
        // An index without entries gets the same message as a folder with no index at all.
        WriteFile(empty + "patchlist.xml", "<list/>");
        f.Open(empty);
        QVERIFY(!f.Form->Project());
        QCOMPARE(f.Boxes.size(), size_t(2));
        QCOMPARE(f.Boxes[1].Text, f.Boxes[0].Text);
        f.Boxes.clear();
        QVERIFY(f.Form->FileOpen->isEnabled() && f.Form->FileNew->isEnabled());

        // The folder is where the next project picker starts.
        f.Open("");
        // The failed open still remembered the folder, and the picker starts there.
        QCOMPARE(f.PickerStarts.back(), empty);

        // A folder that does not exist changes nothing.
        f.Open(f.Path("missing/"));
        QCOMPARE(f.Form->OutputDir(), empty);
    }

    void openListsEntriesSortedWithSizesFromDisk() {
        WindowFixture f;
        const std::string project = f.Folder("project");
        // Each entry gives a name, original size, whether its archive exists and the archive size;
        // the ratio is archive over original times 100, e.g. 512 / 1024 gives 50.00 and 1050 /
        // 1000 gives 105.00.
        WriteProject(project, {{"beta.dat", 1024, true, 512},
                               {"gamma\\c.dat", 1000, true, 1050},
                               {"alpha.dat", 0, true, 10},
                               {"delta.dat", 1024, false, 0}});
        // The entries are written out of order; the rows come back sorted by caption: alpha, beta,
        // delta, gamma.
        f.Open(project);
        QVERIFY(f.Form->Project());
        QCOMPARE(f.Form->OutputDir(), project);

        struct Expected {
            const char* Caption;
            const char* Size;
            const char* Ratio;
        };
        // An empty file has no ratio; a removed archive is missing, never a made-up number.
        const Expected expected[] = {{"alpha.dat", "0 B", "n/a"},
                                     {"beta.dat", "1024 B", "50.00"},
                                     {"delta.dat", "1024 B", "missing"},
                                     {"gamma\\c.dat", "1000 B", "105.00"}};
        QTreeWidget* list = f.Form->ListView;
        QCOMPARE(list->topLevelItemCount(), 4);
        for (int i = 0; i < 4; ++i) {
            QTreeWidgetItem* row = list->topLevelItem(i);
            QCOMPARE(row->text(0), QString(expected[i].Caption));
            QCOMPARE(row->text(1), QString(expected[i].Size));
            QCOMPARE(row->text(2), QString(expected[i].Ratio));
            // RowItem maps a row back to its entry, whose FileName is the caption exactly,
            // backslash included.
            QCOMPARE(QString::fromStdString(TMainForm::RowItem(row)->Original().FileName),
                     row->text(0));
        }

        // Close and Open again give the same rows; Select All takes them all.
        const QStringList before = f.Captions();
        f.Form->FileClose->trigger();
        f.Open(project);
        QCOMPARE(f.Captions(), before);
        f.Form->ListSelectAll->trigger();
        QCOMPARE(list->selectedItems().size(), 4);
    }

    // A period is added after a letter, a digit, '/' or a byte above 127; an empty message and one
    // ending in '.', '!', ')' or '-' stay as they are.
    void errorBoxText_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("empty") << QByteArray("") << QByteArray("");
        QTest::newRow("letter") << QByteArray("Disk full") << QByteArray("Disk full.");
        QTest::newRow("digit") << QByteArray("Error 5") << QByteArray("Error 5.");
        QTest::newRow("period") << QByteArray("Done.") << QByteArray("Done.");
        QTest::newRow("bang") << QByteArray("Stop!") << QByteArray("Stop!");
        QTest::newRow("paren") << QByteArray("(x)") << QByteArray("(x)");
        QTest::newRow("dash below period") << QByteArray("a-") << QByteArray("a-");
        QTest::newRow("slash above period") << QByteArray("a/") << QByteArray("a/.");
        QTest::newRow("8-bit last byte") << QByteArray("caf\xc3\xa9") << QByteArray("caf\xc3\xa9.");
    }
    void errorBoxText() {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, shown);
        // Compared as bytes, so the UTF-8 ending is checked byte for byte.
        QCOMPARE(QByteArray::fromStdString(ErrorBoxText(message.toStdString())), shown);
    }

    void errorsOfCommandsReachTheErrorBox() {
        WindowFixture f;
        // An error raised inside a command.
        f.OnOtherDialog = [](QDialog* dialog) -> int {
            if (qobject_cast<TOptionsBox*>(dialog))
                throw Exception("Cannot write settings");
            return QDialog::Rejected;
        };
        f.Form->EditOptions->trigger();
        QCOMPARE(f.Boxes.size(), size_t(1));
        QCOMPARE(f.Boxes[0].Icon, QMessageBox::Critical);
        QCOMPARE(f.Boxes[0].Title, QString("Korvane"));
        QCOMPARE(f.Boxes[0].Text, QString("Cannot write settings."));

        // A malformed index: reported, nothing opened, the window goes on.
        const std::string broken = f.Folder("broken");
        // A truncated index: reported as an error, and no project is opened.
        WriteFile(broken + "patchlist.xml", "<list><archive name=");
        f.Open(broken);
        QCOMPARE(f.Boxes.size(), size_t(2));
        QCOMPARE(f.Boxes[1].Icon, QMessageBox::Critical);
        QVERIFY(!f.Boxes[1].Text.isEmpty());
        QVERIFY(!f.Form->Project());
        QVERIFY(f.Form->FileOpen->isEnabled());

        // A number that cannot be read: the box names the entry and the file.
        const std::string bad = f.Folder("bad");
        // The unreadable checksum "zz" is reported with a '$' prefix, together with the attribute,
        // the entry and the index path.
        WriteFile(bad + "patchlist.xml", "<list><archive filename=\"data\\x.pak\" checksum=\"zz\" "
                                         "original=\"0\" size=\"1\"/></list>");
        f.Open(bad);
        QCOMPARE(f.Boxes.size(), size_t(3));
        QCOMPARE(f.Boxes[2].Text,
                 QString::fromStdString("'$zz' is not a valid integer value for "
                                        "\"checksum\" of the entry \"data\\x.pak\" in \"" +
                                        bad + "patchlist.xml\""));
        QVERIFY(!f.Form->Project());
    }

    // The first form is destroyed before the second is built, as at a real restart; the new form
    // opens no project but keeps the last output folder.
    void foldersSurviveTheNextStart() {
        {
            WindowFixture f;
            const std::string project = f.Folder("project");
            WriteProject(project, {{"a.dat", 10, true, 5}});
            f.Open(project);
            QVERIFY(f.Form->Project());
            // The next start: no project, the last folders.
            f.Form.reset();
            f.Form = std::make_unique<TMainForm>();
            QVERIFY(!f.Form->Project());
            QCOMPARE(f.Form->OutputDir(), project);
        }
    }

    void windowGeometry() {
        WindowFixture f;
        TMainForm& form = *f.Form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.windowTitle(), QString("Korvane for Vessmoor"));
        // The central area plus the status bar is 689 by 488; a resize to 100 by 100 is held at
        // the 400 by 300 minimum.
        QCOMPARE(form.centralWidget()->size() + QSize(0, form.statusBar()->height()),
                 QSize(689, 488));
        form.resize(100, 100);
        QCOMPARE(form.size(), QSize(400, 300));
        QCOMPARE(form.ListView->headerItem()->text(2), QString("Ratio %"));
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window.moc"
