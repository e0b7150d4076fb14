/*
 * Tests the Options box: the compression slider and its level name, the code page list and its
 * note, and the keyboard order and frame. Settings go through a PatcherOptions object read from a
 * store under a temporary folder, which initTestCase sets before any test runs.
 * ReleasePatcherOptions drops that object so the next PatcherOptions() reads the store again; the
 * helpers use this to write a level before a box is made and to read back what OK saved. The box's
 * level runs from 1 to 5, and stored values outside that range appear clamped to the nearest end.
 */
#include "dialogs/Options.h"
#include "dialogs/settings/PatcherOptions.h"
#include "dialogs/settings/Registry.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

using namespace korvane;

namespace {

// Stores the level, then drops the settings object so the dialog reads it back from the store.
void StoreLevel(int level) {
    PatcherOptions().SetCompressionLevel(level);
    ReleasePatcherOptions();
}

// Released first so the value comes from the store, not from an object the box may still hold.
int StoredLevel() {
    ReleasePatcherOptions();
    return PatcherOptions().CompressionLevel();
}

} // namespace

class OptionsTest : public QObject {
    Q_OBJECT

    QTemporaryDir FStore;

private slots:
    void initTestCase() {
        QVERIFY(FStore.isValid());
        SetRegistryFolder(QFile::encodeName(FStore.path()).toStdString() + "/");
    }
    // No settings object is left alive after the last test.
    void cleanupTestCase() { ReleasePatcherOptions(); }

    void showsTheStoredLevelWithinRangeAndOkStoresIt_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("name");
        // Level names: 1 Fast, 2 Normal, 3 Max, 4 Ultra, 5 Ultra64.
        QTest::newRow("default 2") << 2 << 2 << "Normal";
        QTest::newRow("lowest") << 1 << 1 << "Fast";
        QTest::newRow("4") << 4 << 4 << "Ultra";
        // Out-of-range values show at the nearest end: 0 and -7 as 1, 9 as 5.
        QTest::newRow("0 below range") << 0 << 1 << "Fast";
        QTest::newRow("negative") << -7 << 1 << "Fast";
        QTest::newRow("9 above range") << 9 << 5 << "Ultra64";
    }
    void showsTheStoredLevelWithinRangeAndOkStoresIt() {
        QFETCH(int, stored);
        QFETCH(int, shown);
        QFETCH(QString, name);
        StoreLevel(stored);
        auto* box = new TOptionsBox(nullptr);
        QCOMPARE(box->windowTitle(), QStringLiteral("Options"));
        QCOMPARE(box->TrackBar->value(), shown);
        QCOMPARE(box->Level, shown);
        QCOMPARE(box->Label2->text(), name);
        box->OKClick();
        QCOMPARE(box->result(), int(QDialog::Accepted));
        // OK saves the clamped level, so a stored 9 comes back as 5.
        QCOMPARE(StoredLevel(), shown);
        delete box;
    }

    void movingTheSliderThenCancelStoresNothing() {
        StoreLevel(3);
        auto* box = new TOptionsBox(nullptr);
        QCOMPARE(box->Label2->text(), QStringLiteral("Max"));
        // Moving the slider updates Level and the name at once, before any OK.
        box->TrackBar->setValue(5);
        QCOMPARE(box->Level, 5);
        QCOMPARE(box->Label2->text(), QStringLiteral("Ultra64"));
        box->CancelClick();
        QCOMPARE(box->result(), int(QDialog::Rejected));
        delete box;
        // Read after the box is deleted, so nothing written at destruction could hide a write made
        // by Cancel.
        QCOMPARE(StoredLevel(), 3);

        box = new TOptionsBox(nullptr);
        QCOMPARE(box->Label2->text(), QStringLiteral("Max"));
        // One step down from the stored 3 gives 2, "Normal".
        box->TrackBar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        QCOMPARE(box->Label2->text(), QStringLiteral("Normal"));
        box->OKClick();
        delete box;
        QCOMPARE(StoredLevel(), 2);
    }

    // A fixed frame without minimise and maximise; Tab top to bottom; Alt+C and Alt+P reach
    // the controls their labels name.
    void keyboardAndFrame() {
        auto* box = new TOptionsBox(nullptr);
        const Qt::WindowFlags flags = box->windowFlags();
        QVERIFY(flags & Qt::CustomizeWindowHint);
        QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        box->show();
        box->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(box));
        box->TrackBar->setFocus();
        QStringList order{QApplication::focusWidget()->objectName()};
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order << QApplication::focusWidget()->objectName();
        }
        // Four Tabs from the slider visit the combo box and both buttons and wrap back to it.
        QCOMPARE(order,
                 (QStringList{"TrackBar", "CodePageBox", "ButtonOk", "ButtonCancel", "TrackBar"}));
        // Alt+P lands on the code page list and Alt+C on the slider.
        QTest::keyClick(box, Qt::Key_P, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), box->CodePageBox);
        QTest::keyClick(box, Qt::Key_C, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), box->TrackBar);
        delete box;
    }

    // Without an open project the note says when the choice applies; with one, which code
    // page that project keeps.
    void codePageNote() {
        auto* box = new TOptionsBox(nullptr);
        QCOMPARE(box->CodePageNote->text(), QStringLiteral("For the next project opened or made."));
        delete box;
        // The second argument is the open project's code page; while the choice matches it, the
        // note stays the plain one.
        box = new TOptionsBox(nullptr, "windows-1250");
        box->CodePageBox->setCurrentText(QStringLiteral("windows-1250"));
        QCOMPARE(box->CodePageNote->text(), QStringLiteral("For the next project opened or made."));
        box->CodePageBox->setCurrentText(QStringLiteral("utf-8"));
        QCOMPARE(box->CodePageNote->text(),
                 QStringLiteral("For the next project opened or made; the open one keeps "
                                "windows-1250."));
        // The whole note fits its label at the box's only size, the longest name included.
        for (const QString& name : {QStringLiteral("windows-1250"), QStringLiteral("utf-8")}) {
            delete box;
            box = new TOptionsBox(nullptr, name.toStdString());
            // Chooses a page other than the project's so the long note with the project's page is
            // shown.
            box->CodePageBox->setCurrentText(name == QStringLiteral("utf-8")
                                                 ? QStringLiteral("windows-1252")
                                                 : QStringLiteral("utf-8"));
            box->show();
            const QLabel* note = box->CodePageNote;
            // The rectangle the text needs when word-wrapped inside the label's contents.
            const QRect needed = note->fontMetrics().boundingRect(
                note->contentsRect(), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                note->text());
            QVERIFY2(needed.height() <= note->contentsRect().height() &&
                         needed.width() <= note->contentsRect().width(),
                     qPrintable(note->text()));
            // The label must also end above the bottom of its parent's contents.
            QVERIFY(note->geometry().bottom() < note->parentWidget()->contentsRect().bottom());
        }
        delete box;
    }

    void codePageListShowsTheStoredOneAndOkStoresTheChoice() {
        ReleasePatcherOptions();
        // A fresh subfolder has no stored code page, so the box shows the default.
        SetRegistryFolder(QFile::encodeName(FStore.path()).toStdString() + "/fresh/");
        auto* box = new TOptionsBox(nullptr);
        QCOMPARE(box->CodePageBox->currentText(), QStringLiteral("windows-1252")); // default
        QStringList offered;
        for (int i = 0; i < box->CodePageBox->count(); ++i)
            offered << box->CodePageBox->itemText(i);
        // Every one of these names must be in the list.
        for (const char* name :
             {"windows-1250", "windows-1251", "windows-1258", "windows-874", "windows-932",
              "windows-936", "windows-949", "windows-950", "utf-8"})
            QVERIFY2(offered.contains(QString::fromUtf8(name)), name);
        box->CodePageBox->setCurrentText(QStringLiteral("windows-1251"));
        box->OKClick();
        delete box;
        ReleasePatcherOptions();
        // Read from a fresh settings object, so OK must have stored the choice.
        QCOMPARE(PatcherOptions().CodePage(), std::string("windows-1251"));

        // A stored name the system does not know reads as the default.
        PatcherOptions().SetCodePage("no-such-page");
        ReleasePatcherOptions();
        // An unknown stored name reads back as windows-1252.
        QCOMPARE(PatcherOptions().CodePage(), std::string("windows-1252"));
        ReleasePatcherOptions();
        // Puts the store back in the first folder for any later test.
        SetRegistryFolder(QFile::encodeName(FStore.path()).toStdString() + "/");
    }
};

QTEST_MAIN(OptionsTest)
#include "dialogs_options.moc"
