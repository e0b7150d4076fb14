/*
 * Tests the New Project form and the folder picker it opens. Most tests set the static
 * TBrowse4Folder::Script so the picker answers from a lambda instead of a dialog, and the lambda
 * records how the picker was set up and whether the form was enabled meanwhile. The realPicker and
 * pickerReturnsTheTypedFolder tests leave Script empty and drive the real QFileDialog with a
 * zero-delay timer that fires inside the picker's modal loop. cleanup clears Script after each
 * test function, and initTestCase creates the "in", "out" and "gone" folders shared by all tests.
 */
#include "dialogs/Browse4Folder.h"
#include "dialogs/NewProject.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <string>

using namespace korvane;

namespace {

// Joins sub onto the temporary folder and encodes it as a local file name; a trailing '/' in sub
// is kept, so "in/" gives "<tmp>/in/".
std::string Path(const QTemporaryDir& dir, const char* sub = "") {
    return QFile::encodeName(dir.filePath(QString::fromUtf8(sub))).toStdString();
}

// Appends '/' unless the path already ends with one; an empty path becomes "/".
std::string WithSlash(std::string path) {
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

// What the picker was asked when it ran.
struct PickerCall {
    std::string Title;
    // Starts false, so a passing check shows the picker really asked for the title to be shown.
    bool ShowTitle = false;
    // Compared with the folder the form held before browsing.
    std::string InitialDir;
    // Bit set; only HideNewFolderButton is checked.
    int Options = 0;
    // Starts true, so the later check for false passes only if the script ran while the form was
    // disabled.
    bool OwnerEnabled = true;
    // Counts calls; each Browse click must run the picker exactly once.
    int Runs = 0;
};

} // namespace

class NewProjectTest : public QObject {
    Q_OBJECT

    QTemporaryDir FDir;

private slots:
    void initTestCase() {
        QVERIFY(FDir.isValid());
        QVERIFY(QDir(FDir.path()).mkpath(QStringLiteral("in")));
        QVERIFY(QDir(FDir.path()).mkpath(QStringLiteral("out")));
        QVERIFY(QDir(FDir.path()).mkpath(QStringLiteral("gone")));
    }
    // The scripts capture locals of the test that set them by reference; clearing Script keeps a
    // later test from calling into a finished one.
    void cleanup() { TBrowse4Folder::Script = nullptr; }

    // Paths are relative to the temporary folder; an empty string stays empty instead of becoming
    // the folder itself.
    void okOnlyWhenBothFoldersExist_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("removeOutput");
        QTest::addColumn<int>("result");
        QTest::newRow("both exist") << "in/"
                                    << "out/" << false << int(QDialog::Accepted);
        QTest::newRow("same folder twice") << "in/"
                                           << "in/" << false << int(QDialog::Accepted);
        QTest::newRow("input missing") << "nothing/"
                                       << "out/" << false << int(QDialog::Rejected);
        // The "gone" folder exists when the form is made and is removed before OK, so the check
        // must happen at the click.
        QTest::newRow("output removed after opening") << "in/"
                                                      << "gone/" << true << int(QDialog::Rejected);
        QTest::newRow("never chosen") << ""
                                      << "" << false << int(QDialog::Rejected);
    }
    void okOnlyWhenBothFoldersExist() {
        QFETCH(QString, input);
        QFETCH(QString, output);
        QFETCH(bool, removeOutput);
        QFETCH(int, result);
        // Empty means "never chosen" and is passed as an empty path.
        const std::string in = input.isEmpty() ? "" : Path(FDir, input.toUtf8().constData());
        const std::string out = output.isEmpty() ? "" : Path(FDir, output.toUtf8().constData());
        auto* form = new TNewProjectForm(nullptr, in, out);
        // Removed after construction so the form cannot have checked it earlier.
        if (removeOutput)
            QVERIFY(QDir().rmdir(QString::fromStdString(out)));
        // Called directly instead of clicking; result() then reports whether the dialog accepted.
        form->OKClick();
        QCOMPARE(form->result(), result);
        // OK leaves both folders as they were, accepted or not.
        QCOMPARE(form->InputFolder, in);
        QCOMPARE(form->OutputFolder, out);
        delete form;
    }

    void editsAreReadOnlyAndShowTheFolders() {
        auto* form = new TNewProjectForm(nullptr, "/data/in/", "/data/out/");
        QCOMPARE(form->windowTitle(), QStringLiteral("New Project"));
        for (QLineEdit* edit : {form->EditInputDir, form->EditOutputDir}) {
            QVERIFY(edit->isReadOnly());
            // No Tab stop on the edits, so keyboard order runs over the buttons only.
            QVERIFY(!(edit->focusPolicy() & Qt::TabFocus));
        }
        QCOMPARE(form->EditInputDir->text(), QStringLiteral("/data/in/"));
        QCOMPARE(form->EditOutputDir->text(), QStringLiteral("/data/out/"));
        delete form;
    }

    // The picker's answer is taken only when it names an existing folder; it is stored with a
    // trailing '/'.
    void browseTakesOnlyExistingFolders_data() {
        QTest::addColumn<bool>("output");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("stored"); // empty: unchanged
        // Each case runs for both Browse buttons; the row name is prefixed with the side.
        for (bool output : {false, true}) {
            const char* side = output ? "output: " : "input: ";
            QTest::newRow(QByteArray(side) + "folder") << output << "out"
                                                       << "out/";
            QTest::newRow(QByteArray(side) + "folder with slash") << output << "out/"
                                                                  << "out/";
            QTest::newRow(QByteArray(side) + "cancelled") << output << ""
                                                          << "";
            QTest::newRow(QByteArray(side) + "missing folder") << output << "nothing"
                                                               << "";
        }
        // "/" already ends in '/', so nothing is added; run on the input side only.
        QTest::newRow("root stays as it is") << false << "/"
                                             << "/";
    }
    void browseTakesOnlyExistingFolders() {
        QFETCH(bool, output);
        QFETCH(QString, answer);
        QFETCH(QString, stored);
        // The other side's folder is used as the starting value so a taken answer differs from it;
        // "gone/" has been removed by an earlier row by the time this runs.
        const std::string before = Path(FDir, output ? "in/" : "gone/");
        auto* form = new TNewProjectForm(nullptr, before, before);
        // Empty and absolute answers pass unchanged; others resolve under the temporary folder,
        // e.g. "out" becomes "<tmp>/out".
        const auto absolute = [&](const QString& p) {
            return p.isEmpty() || p.startsWith('/') ? p.toStdString()
                                                    : Path(FDir, p.toUtf8().constData());
        };
        PickerCall call;
        // Records the picker's settings and whether the form was enabled while it ran, then
        // answers as a user would.
        TBrowse4Folder::Script = [&](const TBrowse4Folder& picker) {
            // Runs carries on from the previous record, so two calls would leave 2.
            call = {picker.Title,   picker.ShowTitle,  picker.InitialDir,
                    picker.Options, form->isEnabled(), call.Runs + 1};
            return absolute(answer);
        };
        if (output)
            form->BrowseOutputDirClick();
        else
            form->BrowseInputDirClick();

        QCOMPARE(call.Runs, 1);
        QCOMPARE(call.Title, std::string(output ? SSelectOutputFolder : SSelectOriginalFolder));
        QVERIFY(call.ShowTitle);
        QCOMPARE(call.InitialDir, before);
        // The new-folder button is hidden when choosing the input folder and allowed for the
        // output folder.
        QCOMPARE(bool(call.Options & TBrowse4Folder::HideNewFolderButton), !output);
        // The form is disabled while the picker runs and enabled again afterwards.
        QVERIFY(!call.OwnerEnabled);
        QVERIFY(form->isEnabled());

        // For answer "out" the stored value is "<tmp>/out/": the form adds the slash.
        const std::string expected = stored.isEmpty() ? before : absolute(stored);
        QCOMPARE(output ? form->OutputFolder : form->InputFolder, expected);
        // Browsing one side never touches the other.
        QCOMPARE(output ? form->InputFolder : form->OutputFolder, before);
        QLineEdit* edit = output ? form->EditOutputDir : form->EditInputDir;
        QCOMPARE(edit->text().toStdString(), expected);
        delete form;
    }

    // With Script set, Execute opens no dialog and SelectedFolder returns whatever the script
    // returned.
    void pickerSeamAnswersInPlaceOfTheDialog() {
        TBrowse4Folder picker(nullptr);
        picker.InitialDir = "/start/";
        TBrowse4Folder::Script = [](const TBrowse4Folder& p) { return p.InitialDir + "sub"; };
        QVERIFY(picker.Execute());
        QCOMPARE(picker.SelectedFolder(), std::string("/start/sub"));
        TBrowse4Folder::Script = [](const TBrowse4Folder&) { return std::string(); };
        QVERIFY(picker.Execute()); // a cancel still reports success
        QCOMPARE(picker.SelectedFolder(), std::string());
    }

    // The real picker: no way to make a folder when asked, the title shown, the starting
    // folder chosen on OK with a trailing '/', nothing on cancel.
    void realPicker_data() {
        QTest::addColumn<bool>("hideNewFolder");
        QTest::addColumn<bool>("accept");
        QTest::newRow("no new folder, OK") << true << true;
        QTest::newRow("new folder allowed, cancel") << false << false;
    }
    void realPicker() {
        QFETCH(bool, hideNewFolder);
        QFETCH(bool, accept);
        // A parent for the picker; it is never shown.
        QWidget owner;
        TBrowse4Folder picker(&owner);
        picker.Title = SSelectProjectFolder;
        picker.ShowTitle = true;
        picker.InitialDir = Path(FDir, "in");
        if (hideNewFolder)
            picker.Options |= TBrowse4Folder::HideNewFolderButton;
        bool seen = false;
        bool canMakeFolder = false;
        QString title;
        // Fires inside the modal loop that Execute runs; if no widget-based file dialog is active,
        // seen stays false and the test fails.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            seen = true;
            title = dialog->windowTitle();
            // The object name of Qt's own file dialog's new-folder button; a missing button counts
            // as no way to make a folder.
            auto* button = dialog->findChild<QToolButton*>(QStringLiteral("newFolderButton"));
            canMakeFolder = button && button->isVisible() && button->isEnabled();
            QDialog* asDialog = dialog; // accept() is public on QDialog
            accept ? asDialog->accept() : asDialog->reject();
        });
        // Blocks until the timer's lambda accepts or rejects the dialog.
        QVERIFY(picker.Execute());
        QVERIFY(seen);
        QCOMPARE(title, QString::fromUtf8(SSelectProjectFolder));
        QCOMPARE(canMakeFolder, !hideNewFolder);
        // On OK the starting folder "<tmp>/in" comes back as "<tmp>/in/"; on cancel it is empty.
        QCOMPARE(picker.SelectedFolder(), accept ? Path(FDir, "in/") : std::string());
    }
    // A fixed frame without minimise and maximise; Tab top to bottom; Alt+I and Alt+O run
    // the Browse buttons of their rows.
    void keyboardAndFrame() {
        // Each picker run appends its title; returning an empty string answers as a cancel.
        std::vector<std::string> titles;
        TBrowse4Folder::Script = [&](const TBrowse4Folder& picker) {
            titles.push_back(picker.Title);
            return std::string();
        };
        auto* form = new TNewProjectForm(nullptr, Path(FDir, "in/"), Path(FDir, "out/"));
        const Qt::WindowFlags flags = form->windowFlags();
        // CustomizeWindowHint makes the remaining button hints the only ones shown.
        QVERIFY(flags & Qt::CustomizeWindowHint);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        form->show();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        // Starting at the input Browse button, four Tabs visit all four buttons and wrap back,
        // giving five names.
        form->findChild<QWidget*>(QStringLiteral("BrowseSourceDir"))->setFocus();
        QStringList order{QApplication::focusWidget()->objectName()};
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(order, (QStringList{"BrowseSourceDir", "BrowseUpdatedDir", "ButtonOk",
                                     "ButtonCancel", "BrowseSourceDir"}));
        // Alt+O moves focus to the output Browse button and runs it; the run may be queued, hence
        // the polled check.
        QTest::keyClick(form, Qt::Key_O, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("BrowseUpdatedDir"));
        QTRY_COMPARE(titles, std::vector<std::string>{SSelectOutputFolder});
        QTest::keyClick(form, Qt::Key_I, Qt::AltModifier);
        QTRY_COMPARE(titles,
                     (std::vector<std::string>{SSelectOutputFolder, SSelectOriginalFolder}));
        delete form;
    }

    // A folder typed in the picker's name field and Enter: that folder, not the one shown.
    void pickerReturnsTheTypedFolder_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("typed"); // "@" stands for the temporary folder
        QTest::addColumn<QString>("chosen");
        // Folders are relative to the temporary folder; the result must end in '/'.
        QTest::newRow("absolute, shown folder is its parent") << "w"
                                                              << "@/w/big"
                                                              << "w/big/";
        QTest::newRow("absolute, elsewhere") << "in"
                                             << "@/w/big"
                                             << "w/big/";
        QTest::newRow("absolute with slash") << "in"
                                             << "@/w/big/"
                                             << "w/big/";
        QTest::newRow("a name in the shown folder") << "w"
                                                    << "big"
                                                    << "w/big/";
        // Nothing typed returns the folder the dialog was showing.
        QTest::newRow("nothing typed") << "w"
                                       << ""
                                       << "w/";
    }
    void pickerReturnsTheTypedFolder() {
        QFETCH(QString, start);
        QFETCH(QString, typed);
        QFETCH(QString, chosen);
        // "bigger" tempts the completer.
        for (const char* folder : {"w/big", "w/bigger"})
            QVERIFY(QDir(FDir.path()).mkpath(QString::fromUtf8(folder)));
        // "@/w/big" becomes "<tmp>/w/big".
        typed.replace(QLatin1Char('@'), FDir.path());
        TBrowse4Folder picker(nullptr);
        picker.InitialDir = Path(FDir, start.toUtf8().constData());
        picker.Options |= TBrowse4Folder::HideNewFolderButton;
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            seen = true;
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            QVERIFY(edit);
            // Activated so the key events reach the name field.
            dialog->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(dialog));
            edit->setFocus(); // as a user typing there
            QTest::keyClicks(edit, typed);
            QTest::qWait(50); // the folder model lists what was typed
            QTest::keyClick(edit, Qt::Key_Return);
            if (dialog->isVisible()) // Enter in the completer's list takes a second one
                QTest::keyClick(edit, Qt::Key_Return);
            // If the dialog is still open after two Enters, it is rejected so Execute returns and
            // the comparison reports the result.
            if (dialog->isVisible())
                dialog->reject();
        });
        QVERIFY(picker.Execute());
        QVERIFY(seen);
        // Compared as QStrings so a failure prints both paths.
        QCOMPARE(QString::fromStdString(picker.SelectedFolder()),
                 QString::fromStdString(Path(FDir, chosen.toUtf8().constData())));
    }
};

QTEST_MAIN(NewProjectTest)
#include "dialogs_newproject.moc"
