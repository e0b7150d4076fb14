// Delete through the window: archives, emptied folders, the index and the rows.
#include "main_fixture.h"

#include <QAction>

using namespace korvane;
using namespace korvane::testing;

namespace {

// Seven entries: one alone two folders deep, a pair, three in one folder, and one at the top. The
// checks below find each one's archive at its name plus .lzma.
const std::vector<HandEntry> Entries = {
    {"sub\\deep\\f.dat", 100, true, 50}, {"pair\\one.dat", 100, true, 50},
    {"pair\\two.dat", 100, true, 50},    {"multi\\x1.dat", 100, true, 50},
    {"multi\\x2.dat", 100, true, 50},    {"multi\\x3.dat", 100, true, 50},
    {"top.dat", 100, true, 50},
};

} // namespace

// Each slot writes a project by hand, opens it, and checks that Delete leaves the archives,
// folders, index and rows in agreement.
class MainDeleteTest : public QObject {
    Q_OBJECT

private:
    // Clears the selection and then selects each captioned row. A caption with no row fails the
    // check here.
    static void Select(WindowFixture& f, const QStringList& captions) {
        f.Form->ListView->clearSelection();
        for (const QString& caption : captions) {
            QTreeWidgetItem* row = f.Row(caption);
            QVERIFY2(row, qPrintable(caption));
            row->setSelected(true);
        }
    }

private slots:
    void deleteSelected_data() {
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QStringList>("gone");    // paths below the project folder
        QTest::addColumn<QStringList>("staying"); // paths below the project folder
        // Deleting the only file below sub empties both sub\deep and sub, and both go.
        QTest::newRow("only entry of a sub-folder")
            << QStringList{"sub\\deep\\f.dat"} << QStringList{"sub"}
            << QStringList{"pair/two.dat.lzma", "top.dat.lzma"};
        QTest::newRow("one of two")
            << QStringList{"pair\\one.dat"} << QStringList{"pair/one.dat.lzma"}
            << QStringList{"pair/two.dat.lzma", "sub/deep/f.dat.lzma"};
        // The emptied multi folder goes, while sub/deep, which holds another entry, stays.
        QTest::newRow("every entry of a folder")
            << QStringList{"multi\\x1.dat", "multi\\x2.dat", "multi\\x3.dat"}
            << QStringList{"multi"} << QStringList{"pair/one.dat.lzma", "sub/deep"};
        // The index and the project folder itself stay when a top-level entry goes.
        QTest::newRow("directly in the project folder")
            << QStringList{"top.dat"} << QStringList{"top.dat.lzma"}
            << QStringList{"multi/x1.dat.lzma", "patchlist.xml"};
    }
    void deleteSelected() {
        QFETCH(QStringList, selected);
        QFETCH(QStringList, gone);
        QFETCH(QStringList, staying);
        WindowFixture f;
        const std::string project = f.Folder("project");
        WriteProject(project, Entries);
        f.Open(project);
        Select(f, selected);
        f.Form->ListDelete->trigger();

        // No box, since every deletion here succeeds.
        QVERIFY(f.Boxes.empty());
        for (const QString& path : gone)
            QVERIFY2(!fs::exists(project + path.toStdString()), qPrintable(path));
        for (const QString& path : staying)
            QVERIFY2(fs::exists(project + path.toStdString()), qPrintable(path));
        // The project folder stays even when folders below it are removed.
        QVERIFY(fs::is_directory(project));

        // Rows, project and index agree on what is left.
        QStringList expected;
        // The expected names are the entries minus the selection, in the order of Entries.
        for (const HandEntry& entry : Entries)
            if (!selected.contains(QString::fromStdString(entry.Name)))
                expected << QString::fromStdString(entry.Name);
        QCOMPARE(f.Captions().size(), expected.size());
        QCOMPARE(f.Form->Project()->Count(), int(expected.size()));
        const auto index = WindowFixture::SavedIndex(project);
        QCOMPARE(int(index.size()), int(expected.size()));
        for (const auto& entry : index)
            QVERIFY(expected.contains(QString::fromStdString(entry.Name)));
        // Each row's caption equals the file name of the entry it points at, so no row was left
        // pointing at the wrong entry after the removal.
        for (int i = 0; i < f.Form->ListView->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* row = f.Form->ListView->topLevelItem(i);
            QCOMPARE(QString::fromStdString(TMainForm::RowItem(row)->Original().FileName),
                     row->text(0));
        }
    }

    // The project was saved by another program after the window read it: the selected
    // entries go from what is on disk, and that program's entries stay.
    void deleteAfterAnotherProgramSaved() {
        WindowFixture f;
        const std::string project = f.Folder("project");
        WriteProject(project, Entries);
        f.Open(project);
        // The other program's save drops top.dat and adds cli\new.dat.
        std::vector<HandEntry> saved(Entries.begin(), Entries.end() - 1); // without top.dat
        saved.push_back({"cli\\new.dat", 100, true, 50});
        WriteProject(project, saved);

        // top.dat is selected even though it is no longer on disk.
        Select(f, {"pair\\one.dat", "top.dat"});
        f.Form->ListDelete->trigger();
        QVERIFY(f.Boxes.empty());
        QVERIFY(!fs::exists(project + "pair/one.dat.lzma"));
        QVERIFY(fs::exists(project + "cli/new.dat.lzma"));
        QStringList expected;
        for (const HandEntry& entry : saved)
            if (entry.Name != "pair\\one.dat")
                expected << QString::fromStdString(entry.Name);
        // Both sides are sorted, since row order is not what is checked here.
        expected.sort();
        QStringList captions = f.Captions();
        captions.sort();
        QCOMPARE(captions, expected);
        QCOMPARE(int(WindowFixture::SavedIndex(project).size()), int(expected.size()));
    }

    void deleteEverythingKeepsTheProjectOpen() {
        WindowFixture f;
        const std::string project = f.Folder("project");
        WriteProject(project, Entries);
        f.Open(project);
        // Every row is selected before Delete.
        f.Form->ListSelectAll->trigger();
        f.Form->ListDelete->trigger();
        // An emptied project stays open, with Close and Add Files still offered.
        QVERIFY(f.Form->Project());
        QCOMPARE(f.Form->Project()->Count(), 0);
        QCOMPARE(f.Form->ListView->topLevelItemCount(), 0);
        QVERIFY(f.Form->FileClose->isEnabled() && f.Form->EditAddFiles->isEnabled());
        QVERIFY(WindowFixture::SavedIndex(project).empty());
        // Only the index is left.
        QCOMPARE(std::distance(fs::directory_iterator(project), fs::directory_iterator()), 1);
    }

    void deleteWithoutSelectionTouchesNothing() {
        WindowFixture f;
        const std::string project = f.Folder("project");
        WriteProject(project, Entries);
        // The index's time and bytes are taken beforehand, to show that Delete with no selection
        // writes nothing.
        const auto stamp = fs::last_write_time(project + "patchlist.xml");
        const std::string bytes = ReadFile(project + "patchlist.xml");
        f.Open(project);
        f.Form->ListView->clearSelection();
        f.Form->ListDelete->trigger();
        QCOMPARE(f.Form->ListView->topLevelItemCount(), int(Entries.size()));
        QVERIFY(fs::last_write_time(project + "patchlist.xml") == stamp);
        QCOMPARE(ReadFile(project + "patchlist.xml"), bytes);
        QVERIFY(fs::exists(project + "top.dat.lzma"));
    }

    // Names climbing out with .. point at archives outside the project, so ..\victim.dat points at
    // box/victim.dat.lzma, which exists.
    void entriesPointingOutsideTouchNoFile() {
        WindowFixture f;
        const std::string project = f.Folder("box/project");
        // Archives named outside the project folder, which exist there.
        WriteProject(project, {{"..\\victim.dat", 100, true, 50},
                               {"..\\..\\far\\other.dat", 100, true, 50},
                               {"inside.dat", 100, true, 50}});
        // An empty folder next to the project, to show the clean-up of emptied folders does not
        // reach outside the project either.
        fs::create_directories(f.Path("box/empty"));
        QVERIFY(fs::exists(f.Path("box/victim.dat.lzma")));
        f.Open(project);
        f.Form->ListSelectAll->trigger();
        f.Form->ListDelete->trigger();
        QVERIFY(fs::exists(f.Path("box/victim.dat.lzma")));
        QVERIFY(fs::exists(f.Path("far/other.dat.lzma")));
        QVERIFY(fs::is_directory(f.Path("box/empty")));
        // The archive inside is still deleted, and all three entries leave the index.
        QVERIFY(!fs::exists(project + "inside.dat.lzma"));
        QCOMPARE(f.Form->Project()->Count(), 0);
        QVERIFY(WindowFixture::SavedIndex(project).empty());
    }

    void failedCommitChangesNothing() {
        WindowFixture f;
        const std::string project = f.Folder("project");
        WriteProject(project, Entries);
        f.Open(project);
        fs::permissions(project + "patchlist.xml", fs::perms::owner_read); // may not be replaced
        Select(f, {"top.dat", "pair\\one.dat"});
        f.Form->ListDelete->trigger();
        // One critical box for the index that could not be replaced.
        QCOMPARE(f.Boxes.size(), size_t(1));
        QCOMPARE(f.Boxes[0].Icon, QMessageBox::Critical);
        // Nothing was committed: every entry, its row and its archive stay.
        QCOMPARE(f.Captions().size(), int(Entries.size()));
        QVERIFY(fs::exists(project + "top.dat.lzma"));
        QVERIFY(fs::exists(project + "pair/one.dat.lzma"));
        // Every row still points at an entry.
        for (int i = 0; i < f.Form->ListView->topLevelItemCount(); ++i)
            QVERIFY(TMainForm::RowItem(f.Form->ListView->topLevelItem(i)));
    }
};

// QTEST_MAIN makes the application and runs the private slots of MainDeleteTest.
QTEST_MAIN(MainDeleteTest)
#include "main_delete.moc"
