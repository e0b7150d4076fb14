// The code page of the open project: no change of the Options and no index written in
// another code page gets the names rewritten behind the user's back.
#include "main_fixture.h"

#include "dialogs/Options.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>

using namespace korvane;
using namespace korvane::testing;

namespace {

// The same name in two encodings: UTF-8, as the source file is named on disk, and windows-1252, as
// the index stores it.
const std::string CafeUtf8 = "Caf\xC3\xA9.dat";
const std::string CafeAnsi = "Caf\xE9.dat"; // windows-1252

// A plain byte search, so the two encodings never match each other.
bool Holds(const std::string& bytes, const std::string& part) {
    return bytes.find(part) != std::string::npos;
}

// Selects only the row with this caption, triggers Delete, and checks the row is gone. A QVERIFY
// here returns from this helper only, not from the calling test.
void DeleteRow(WindowFixture& f, const QString& caption) {
    f.Form->ListView->clearSelection();
    QTreeWidgetItem* row = f.Row(caption);
    QVERIFY2(row, qPrintable(caption));
    row->setSelected(true);
    // Any question Delete asks is answered with the fixture's QuestionAnswer.
    f.Form->ListDelete->trigger();
    QVERIFY(!f.Row(caption));
}

} // namespace

// Each slot checks that the open project keeps the code page it was built or opened with, whatever
// the Options say later.
class MainCodePageTest : public QObject {
    Q_OBJECT

private slots:
    // Options > utf-8 while a windows-1252 project is open, then Delete: Café keeps its
    // bytes 43 61 66 E9, its archive stays, the list shows it as before.
    void anOptionsChangeWaitsForTheNextProject() {
        WindowFixture f;
        const std::string in = f.Folder("in"), out = f.Folder("out");
        WriteFile(in + CafeUtf8, SampleBytes(300, 1));
        WriteFile(in + "b.dat", SampleBytes(200, 2));
        f.Build(in, out);
        // A new project takes the default code page, windows-1252.
        QCOMPARE(f.Form->ProjectCodePage(), std::string("windows-1252"));
        QVERIFY(Holds(ReadFile(out + "patchlist.xml"), "filename=\"" + CafeAnsi + "\""));

        QString note;
        // The Options dialog is driven in place: utf-8 is chosen, the note is read, and OK is
        // pressed. Any other dialog is rejected.
        f.OnOtherDialog = [&](QDialog* dialog) {
            auto* options = qobject_cast<TOptionsBox*>(dialog);
            if (!options)
                return int(QDialog::Rejected);
            options->CodePageBox->setCurrentText(QStringLiteral("utf-8"));
            note = options->CodePageNote->text();
            // The dialog's result after OKClick is handed back to the fixture as its answer.
            options->OKClick();
            return options->result();
        };
        f.Form->EditOptions->trigger();
        QCOMPARE(note, QStringLiteral("For the next project opened or made; the open one keeps "
                                      "windows-1252."));
        // The setting itself does change to utf-8.
        QCOMPARE(PatcherOptions().CodePage(), std::string("utf-8"));
        QCOMPARE(f.Boxes.size(), size_t(1));
        QCOMPARE(f.Boxes[0].Icon, QMessageBox::Information);
        QCOMPARE(f.Boxes[0].Text, QStringLiteral("The code page utf-8 applies to the next project "
                                                 "opened or made. The open project keeps "
                                                 "windows-1252."));
        // The open project's code page does not change.
        QCOMPARE(f.Form->ProjectCodePage(), std::string("windows-1252"));

        DeleteRow(f, QStringLiteral("b.dat"));
        const std::string index = ReadFile(out + "patchlist.xml");
        QVERIFY(Holds(index, "filename=\"\x43\x61\x66\xE9.dat\""));
        QVERIFY(!Holds(index, CafeUtf8));
        QVERIFY(!Holds(index, "b.dat"));
        // The row still shows the name in UTF-8.
        QCOMPARE(f.Captions(), QStringList{QString::fromStdString(CafeUtf8)});
        QVERIFY(fs::exists(out + CafeUtf8 + ".lzma"));
        QVERIFY(!fs::exists(out + "b.dat.lzma"));
    }

    // Open with utf-8 set, index written in windows-1252: the question comes before
    // anything is read or written; Cancel opens nothing.
    void anAnsiIndexUnderUtf8WarnsFirst() {
        WindowFixture f;
        const std::string in = f.Folder("in"), out = f.Folder("out");
        WriteFile(in + CafeUtf8, SampleBytes(300, 1));
        f.Build(in, out);
        // Closed, so the next Open starts with no project.
        f.Form->FileClose->trigger();
        const std::string index = ReadFile(out + "patchlist.xml");
        // utf-8 is set after the index was written in windows-1252.
        PatcherOptions().SetCodePage("utf-8");

        f.QuestionAnswer = QMessageBox::Cancel;
        f.Open(out);
        QCOMPARE(f.Questions.size(), size_t(1));
        // The sample name is quoted with the byte that is not utf-8 written as an escape.
        QCOMPARE(f.Questions[0].toStdString(),
                 "The names in \"" + out +
                     "patchlist.xml\" are not utf-8: they look written in an ANSI code page "
                     "(such as \"Caf\\xE9.dat\"). Changed in utf-8, the project would have them "
                     "written differently. Choose the client's code page in Options and open the "
                     "project again.\n\nOpen it in utf-8 all the same?");
        QVERIFY(!f.Form->Project());
        // Cancel leaves the index untouched.
        QCOMPARE(ReadFile(out + "patchlist.xml"), index);
    }

    // An index written in utf-8 opened with windows-1252 set: the user chooses.
    void aUtf8IndexUnderAnAnsiCodePage_data() {
        // Yes opens the project in utf-8, No opens it in windows-1252, and Cancel opens nothing.
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("codePage"); // the open project's; empty: none opened
        QTest::newRow("open in utf-8") << int(QMessageBox::Yes) << "utf-8";
        QTest::newRow("open in windows-1252") << int(QMessageBox::No) << "windows-1252";
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << "";
    }
    void aUtf8IndexUnderAnAnsiCodePage() {
        QFETCH(int, answer);
        QFETCH(QString, codePage);
        WindowFixture f;
        const std::string project = f.Folder("project");
        // This index holds the name's UTF-8 bytes, as the check below confirms.
        WriteProject(project, {{CafeUtf8, 100, true, 50}, {"b.dat", 100, true, 50}});
        const std::string index = ReadFile(project + "patchlist.xml");
        QVERIFY(Holds(index, CafeUtf8));

        f.QuestionAnswer = answer;
        f.Open(project);
        QCOMPARE(f.Questions.size(), size_t(1));
        QCOMPARE(f.Questions[0].toStdString(),
                 "The names in \"" + project +
                     "patchlist.xml\" look written in utf-8, not in windows-1252 (such as \"" +
                     CafeUtf8 +
                     "\"). Changed in windows-1252, the project would have them written "
                     "differently.\n\nOpen it in utf-8?");
        // The question comes before any write, whatever the answer.
        QCOMPARE(ReadFile(project + "patchlist.xml"), index);
        if (codePage.isEmpty()) {
            QVERIFY(!f.Form->Project());
            return;
        }
        QCOMPARE(QString::fromStdString(f.Form->ProjectCodePage()), codePage);
        f.QuestionAnswer = QMessageBox::Yes; // to Delete's question
        DeleteRow(f, QStringLiteral("b.dat"));
        // Whichever code page was chosen, the name that is left keeps its UTF-8 bytes in the
        // index, and its archive stays.
        QVERIFY(Holds(ReadFile(project + "patchlist.xml"), "filename=\"" + CafeUtf8 + "\""));
        QVERIFY(fs::exists(project + CafeUtf8 + ".lzma"));
        // Captions are compared only for utf-8, where the name is read back as it was written.
        if (codePage == "utf-8")
            QCOMPARE(f.Captions(), QStringList{QString::fromStdString(CafeUtf8)});
    }
};

QTEST_MAIN(MainCodePageTest)
#include "main_codepage.moc"
