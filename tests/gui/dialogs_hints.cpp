/*
 * Checks the tooltip and the status-bar text of named controls in the Add Files, New Project and
 * Options dialogs. Each data row names a dialog, a control's object name, the expected tooltip and
 * the expected status text. The test builds the dialog through Make, finds the control and the
 * child named "StatusBar", and compares the tooltip before showing anything. It then shows the
 * dialog, moves the pointer onto the control and waits for the bar's message. initTestCase must
 * run first: it sets the settings folder and fills the file map that the Add Files form is given.
 */
#include "dialogs/AddFiles.h"
#include "dialogs/NewProject.h"
#include "dialogs/Options.h"
#include "dialogs/settings/Registry.h"

#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace korvane;

// Each dialog's status bar shows the long part of the hint under the pointer; the tooltip
// holds the short part.
class HintsTest : public QObject {
    Q_OBJECT

    QTemporaryDir FStore;
    // Holds the single item added in initTestCase; the Add Files form gets it by reference, so it
    // lives as long as the test object.
    ItemMapPtr<TFileItem> FFiles = NewItemMap<TFileItem>();

    // Any name other than "AddFiles" or "NewProject" builds the Options box, so a misspelt dialog
    // name in a data row tests Options.
    std::unique_ptr<QDialog> Make(const QString& dialog) {
        if (dialog == "AddFiles")
            return std::make_unique<TAddFilesForm>(nullptr, *FFiles);
        if (dialog == "NewProject")
            return std::make_unique<TNewProjectForm>(nullptr, "", "");
        return std::make_unique<TOptionsBox>(nullptr);
    }

private slots:
    void initTestCase() {
        QVERIFY(FStore.isValid());
        // Done before any dialog is built; the path is encoded as a local file name and given a
        // trailing '/'.
        SetRegistryFolder(QFile::encodeName(FStore.path()).toStdString() + "/");
        auto* item = new TFileItem;
        item->FileName = "one.txt";
        // The item is keyed by its own file name.
        FFiles->Put(item->FileName, item);
    }

    void statusBarShowsTheLongHint_data() {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("tip");
        QTest::addColumn<QString>("status");
        QTest::newRow("Add Files OK") << "AddFiles"
                                      << "OK"
                                      << "OK"
                                      << "Add files to project";
        QTest::newRow("Add Files Cancel") << "AddFiles"
                                          << "Cancel"
                                          << "Cancel"
                                          << "Close this dialog";
        QTest::newRow("Add Files check box") << "AddFiles"
                                             << "CheckBox"
                                             << "Check/uncheck"
                                             << "Check/uncheck items";
        QTest::newRow("New Project OK") << "NewProject"
                                        << "ButtonOk"
                                        << "OK"
                                        << "Search for files in input folder";
        QTest::newRow("New Project browse") << "NewProject"
                                            << "BrowseUpdatedDir"
                                            << "Browse"
                                            << "Browse for output folder";
        // Where tip and status are equal, the control has one hint text and both places show it
        // whole.
        QTest::newRow("New Project edit, one hint for both")
            << "NewProject"
            << "EditInputDir"
            << "Path to folder with original files"
            << "Path to folder with original files";
        QTest::newRow("Options OK") << "Options"
                                    << "ButtonOk"
                                    << "OK"
                                    << "Save options";
        QTest::newRow("Options slider") << "Options"
                                        << "TrackBar"
                                        << "Files compression level"
                                        << "Files compression level";
    }
    void statusBarShowsTheLongHint() {
        QFETCH(QString, dialog);
        QFETCH(QString, control);
        QFETCH(QString, tip);
        QFETCH(QString, status);
        auto box = Make(dialog);
        auto* widget = box->findChild<QWidget*>(control);
        auto* bar = box->findChild<QStatusBar*>(QStringLiteral("StatusBar"));
        QVERIFY(widget && bar);
        QCOMPARE(widget->toolTip(), tip);
        // The mouse moves below need a mapped window, so the dialog is shown and exposed first.
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box.get()));
        // Parking the pointer in the corner first makes the move onto the control's centre a real
        // change of position that enters it.
        QTest::mouseMove(box.get(), QPoint(1, 1));
        QTest::mouseMove(widget);
        // Polled rather than compared at once, because the message arrives through events after
        // the move.
        QTRY_COMPARE(bar->currentMessage(), status);
    }
};

QTEST_MAIN(HintsTest)
#include "dialogs_hints.moc"
