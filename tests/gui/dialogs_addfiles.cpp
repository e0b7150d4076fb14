/*
 * Tests the Add Files dialog on a map of five items whose destructors record their names, so each
 * test can see which items the dialog destroyed and which it left in the map. Helpers find rows by
 * caption and tick or select them; each name must be in the list, because RowOf gives -1
 * otherwise. Every test builds a fresh map with ScanMap, drives the form through its slots,
 * buttons and keys, and checks the map, the destroyed set and the result. init clears the set and
 * cleanup drops any ModalScript a test set.
 */
#include "dialogs/AddFiles.h"
#include "dialogs/Modal.h"
#include "model/ListRows.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QTreeWidget>
#include <QtTest>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

using namespace korvane;

namespace {

// Filled by TrackedItem destructors and cleared in init, so each test starts from none.
std::set<std::string> destroyedItems;

// Records its own destruction, so a test sees which items the dialog destroyedItems.
struct TrackedItem : TFileItem {
    explicit TrackedItem(std::string name, int64_t size) {
        FileName = std::move(name);
        Size = size;
    }
    ~TrackedItem() override { destroyedItems.insert(FileName); }
};

const std::vector<std::string> Names = {"b.txt", "A.txt", "sub\\c.dat", "d.txt", "Zeta"};

ItemMapPtr<TFileItem> ScanMap() {
    auto map = NewItemMap<TFileItem>();
    // size is multiplied before each Put, so the items get b.txt 1000, A.txt 1e6, sub\c.dat 1e9,
    // d.txt 1e12 and Zeta 1e15 bytes.
    int64_t size = 1;
    for (const auto& name : Names)
        map->Put(name, new TrackedItem(name, size *= 1000));
    return map;
}

std::string Caption(QTreeWidget* list, int row) {
    return list->topLevelItem(row)->text(0).toStdString();
}

int RowOf(QTreeWidget* list, const std::string& name) {
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (Caption(list, i) == name)
            return i;
    return -1;
}

// Replaces any selection with exactly the named rows.
void Select(QTreeWidget* list, const std::vector<std::string>& names) {
    list->clearSelection();
    for (const auto& name : names)
        list->topLevelItem(RowOf(list, name))->setSelected(true);
}

void Tick(QTreeWidget* list, const std::string& name, bool ticked) {
    list->topLevelItem(RowOf(list, name))->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
}

bool Ticked(QTreeWidget* list, const std::string& name) {
    return list->topLevelItem(RowOf(list, name))->checkState(0) == Qt::Checked;
}

// Collects the keys in a set, so comparisons ignore the map's own order.
std::set<std::string> Keys(tStringHash<TFileItem>& map) {
    std::set<std::string> keys;
    map.ForEach([&](const std::string& key, const TFileItem&) { keys.insert(key); });
    return keys;
}

} // namespace

class AddFilesTest : public QObject {
    Q_OBJECT

private slots:
    void init() { destroyedItems.clear(); }
    void cleanup() { ModalScript = nullptr; }

    void fillsSortedTickedRowsWithSizes() {
        auto map = ScanMap();
        auto* form = new TAddFilesForm(nullptr, *map);
        QTreeWidget* list = form->ListView;
        QCOMPARE(form->windowTitle(), QStringLiteral("Add Files"));
        QCOMPARE(list->topLevelItemCount(), int(Names.size()));
        QVERIFY(form->CheckBox->isChecked());
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QCOMPARE(list->topLevelItem(i)->checkState(0), Qt::Checked);
            // The rows must come in RowCaptionLess order: no row may sort before the one above it.
            if (i > 0)
                QVERIFY(!RowCaptionLess(Caption(list, i), Caption(list, i - 1)));
        }
        const int row = RowOf(list, "A.txt");
        // A.txt is the second item, so it has 1000 * 1000 bytes.
        QCOMPARE(list->topLevelItem(row)->text(1).toStdString(), FormatFileSize(1000000));
        delete form;
    }

    // The count and total size follow ticks and deletions; a header click sorts by that
    // column and a second one reverses; the names take the room.
    void summarySortingAndColumns() {
        auto map = ScanMap(); // sizes 1 KB .. 1e15 B in the order of Names
        auto* form = new TAddFilesForm(nullptr, *map);
        QTreeWidget* list = form->ListView;
        // The sum of the five sizes. Unticking Zeta takes 1e15 off the ticked part only; deleting
        // b.txt takes 1000 off both parts.
        const int64_t total = 1000 + 1000000 + 1000000000 + 1000000000000 + 1000000000000000;
        QCOMPARE(form->Summary->text().toStdString(), "5 files, " + FormatFileSize(total));
        Tick(list, "Zeta", false);
        QCOMPARE(form->Summary->text().toStdString(), "5 files, " + FormatFileSize(total) +
                                                          "; 4 ticked, " +
                                                          FormatFileSize(total - 1000000000000000));
        Select(list, {"b.txt"});
        form->ListDeleteExecute();
        QCOMPARE(form->Summary->text().toStdString(),
                 "4 files, " + FormatFileSize(total - 1000) + "; 3 ticked, " +
                     FormatFileSize(total - 1000 - 1000000000000000));

        const auto captions = [list] {
            std::vector<std::string> names;
            for (int i = 0; i < list->topLevelItemCount(); ++i)
                names.push_back(Caption(list, i));
            return names;
        };
        QHeaderView* header = list->header();
        // Clicks five pixels into the column's section of the header's viewport.
        const auto click = [header](int column) {
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(column) + 5, 5));
        };
        form->resize(700, 400);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        // Column 1 sorts by size, from A.txt (1e6) to Zeta (1e15); b.txt was already deleted.
        click(1);
        QCOMPARE(captions(), (std::vector<std::string>{"A.txt", "sub\\c.dat", "d.txt", "Zeta"}));
        click(1);
        QCOMPARE(captions(), (std::vector<std::string>{"Zeta", "d.txt", "sub\\c.dat", "A.txt"}));
        click(0);
        std::vector<std::string> byName = {"A.txt", "d.txt", "sub\\c.dat", "Zeta"};
        // The expected name order comes from RowCaptionLess itself, so the check holds whatever
        // that order is.
        std::sort(byName.begin(), byName.end(), RowCaptionLess);
        QCOMPARE(captions(), byName);
        QCOMPARE(header->sectionResizeMode(0), QHeaderView::Stretch);
        const int before = header->sectionSize(0);
        form->resize(900, 400);
        // Column 0 stretches, so all 200 extra pixels of width go to it; QTRY_COMPARE waits for
        // the layout to catch up.
        QTRY_COMPARE(header->sectionSize(0), before + 200);
        delete form;
    }

    void okKeepsTickedAndDestroysUnticked() {
        auto map = ScanMap();
        auto* form = new TAddFilesForm(nullptr, *map);
        Tick(form->ListView, "A.txt", false);
        Tick(form->ListView, "sub\\c.dat", false);
        form->OKClick();
        QCOMPARE(form->result(), int(QDialog::Accepted));
        QCOMPARE(Keys(*map), (std::set<std::string>{"d.txt", "b.txt", "Zeta"}));
        // On OK, unticked items are destroyed and removed from the map, while ticked ones stay.
        QCOMPARE(destroyedItems, (std::set<std::string>{"A.txt", "sub\\c.dat"}));
        delete form;
        QCOMPARE(destroyedItems.size(), size_t(2)); // the rows gave up their items on OK
    }

    void okWithEverythingTickedOrUnticked_data() {
        QTest::addColumn<bool>("ticked");
        QTest::newRow("all ticked") << true;
        QTest::newRow("none ticked") << false;
    }
    void okWithEverythingTickedOrUnticked() {
        QFETCH(bool, ticked);
        auto map = ScanMap();
        auto* form = new TAddFilesForm(nullptr, *map);
        if (!ticked)
            form->CheckBox->click(); // nothing selected: every row takes the box's tick
        form->OKClick();
        // Nothing ticked: OK says so and the dialog stays, nothing taken or destroyed.
        QCOMPARE(form->result(), int(ticked ? QDialog::Accepted : QDialog::Rejected));
        // The map keeps all five items and none is destroyed while the dialog refuses OK.
        QCOMPARE(map->Count(), int(Names.size()));
        QCOMPARE(destroyedItems.size(), size_t(0));
        if (!ticked) {
            QCOMPARE(form->Summary->text(),
                     QString("No file is ticked: tick the files to add, or Cancel."));
            Tick(form->ListView, "b.txt", true); // then OK goes on as usual
            form->OKClick();
            QCOMPARE(form->result(), int(QDialog::Accepted));
            QCOMPARE(Keys(*map), (std::set<std::string>{"b.txt"}));
        }
        delete form;
    }

    void deleteRemovesAtOnceAndCancelKeepsThat() {
        auto map = ScanMap();
        auto* form = new TAddFilesForm(nullptr, *map);
        form->ListView->clearSelection();
        form->ListDeleteExecute(); // nothing selected: nothing happens
        QCOMPARE(map->Count(), int(Names.size()));

        Select(form->ListView, {"b.txt", "Zeta"});
        // Deletion is immediate: both items are destroyed and leave the list before any button is
        // pressed.
        form->ListDeleteExecute();
        QCOMPARE(form->ListView->topLevelItemCount(), int(Names.size()) - 2);
        QCOMPARE(destroyedItems, (std::set<std::string>{"b.txt", "Zeta"}));
        Tick(form->ListView, "d.txt", false);
        form->CancelClick();
        QCOMPARE(form->result(), int(QDialog::Rejected));
        // Cancel keeps what deletion left, including the unticked d.txt; only OK drops unticked
        // rows.
        QCOMPARE(Keys(*map), (std::set<std::string>{"A.txt", "d.txt", "sub\\c.dat"}));
        delete form;
        QCOMPARE(destroyedItems.size(), size_t(2)); // Cancel and closing destroy nothing more
    }

    void okAfterDeletingEveryRowIsCancel() {
        auto map = ScanMap();
        auto* form = new TAddFilesForm(nullptr, *map);
        // With every row deleted the map is empty, so OK has nothing to add and the result stays
        // Rejected.
        form->ListSelectAllExecute();
        form->ListDeleteExecute();
        QCOMPARE(form->ListView->topLevelItemCount(), 0);
        QCOMPARE(map->Count(), 0);
        QCOMPARE(destroyedItems.size(), Names.size());
        form->OKClick();
        QCOMPARE(form->result(), int(QDialog::Rejected));
        delete form;
    }

    // Check/uncheck: with fewer than two rows selected every row takes the box's new tick;
    // with more, the box and the selected rows take the opposite of the first selected row.
    void checkBoxRule_data() {
        QTest::addColumn<QStringList>("unticked");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<bool>("boxBefore");
        QTest::addColumn<bool>("boxAfter");
        QTest::addColumn<QStringList>("tickedAfter");
        const QStringList all = {"A.txt", "b.txt", "d.txt", "sub\\c.dat", "Zeta"};
        // b.txt starts unticked; the box goes from on to off and every row follows it to unticked.
        QTest::newRow("none selected")
            << QStringList{"b.txt"} << QStringList{} << true << false << QStringList{};
        QTest::newRow("none selected, box off")
            << QStringList{"b.txt"} << QStringList{} << false << true << all;
        QTest::newRow("one selected: all rows follow the box")
            << QStringList{} << QStringList{"b.txt"} << true << false << QStringList{};
        // Selections of lower-case names only: their list order is the same in every locale.
        const QStringList three = {"b.txt", "d.txt", "sub\\c.dat"};
        // b.txt, the first selected row in list order, is ticked, so the box and the three
        // selected rows become unticked; A.txt and Zeta are not selected and keep their ticks.
        QTest::newRow("three selected, first ticked")
            << QStringList{"d.txt"} << three << true << false << QStringList{"A.txt", "Zeta"};
        // b.txt is unticked, so the box stays on and the selected rows become ticked; Zeta is not
        // selected and stays unticked.
        QTest::newRow("three selected, first unticked")
            << QStringList{"b.txt", "Zeta"} << three << true << true
            << QStringList{"A.txt"} + three;
    }
    void checkBoxRule() {
        QFETCH(QStringList, unticked);
        QFETCH(QStringList, selected);
        QFETCH(bool, boxBefore);
        QFETCH(bool, boxAfter);
        QFETCH(QStringList, tickedAfter);
        auto map = ScanMap();
        auto* form = new TAddFilesForm(nullptr, *map);
        QTreeWidget* list = form->ListView;
        for (const auto& name : unticked)
            Tick(list, name.toStdString(), false);
        std::vector<std::string> names;
        for (const auto& name : selected)
            names.push_back(name.toStdString());
        Select(list, names);
        // Sets the box's starting state before the click under test.
        form->CheckBox->setChecked(boxBefore);

        // A full click, as a user makes it, which emits clicked as well as toggled.
        form->CheckBox->click();

        QCOMPARE(form->CheckBox->isChecked(), boxAfter);
        for (const auto& name : Names)
            QVERIFY2(Ticked(list, name) == tickedAfter.contains(QString::fromStdString(name)),
                     name.c_str());
        delete form;
    }

    void keysOfTheListAndNoDefaultButtons() {
        auto map = ScanMap();
        QPointer<TAddFilesForm> form = new TAddFilesForm(nullptr, *map);
        form->show();
        // Key presses go to the focused widget of the active window, so the test is skipped where
        // windows cannot be activated.
        if (!QTest::qWaitForWindowActive(form))
            QSKIP("the platform does not activate windows");
        form->ListView->setFocus();
        QTest::keyClick(form->ListView, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(form->ListView->selectedItems().size(), int(Names.size()));
        QTest::keyClick(form->ListView, Qt::Key_Escape);
        // Neither Escape nor Return closes the dialog.
        QTest::keyClick(form->ListView, Qt::Key_Return);
        QVERIFY(form->isVisible());
        // Delete removes every row that Ctrl+A selected, and their items leave the map.
        QTest::keyClick(form->ListView, Qt::Key_Delete);
        QCOMPARE(form->ListView->topLevelItemCount(), 0);
        QCOMPARE(map->Count(), 0);
        delete form;
    }

    void runsModallyThroughTheSeamAndDeletesItself() {
        auto map = ScanMap();
        QWidget owner;
        // Stands in for the modal loop: ExecModal returns whatever this returns, here Accepted
        // after Zeta is unticked.
        ModalScript = [](QDialog* dialog) {
            auto* form = qobject_cast<TAddFilesForm*>(dialog);
            Tick(form->ListView, "Zeta", false);
            form->OKClick();
            return form->result();
        };
        QPointer<TAddFilesForm> form = new TAddFilesForm(&owner, *map);
        QCOMPARE(ExecModal(form), int(QDialog::Accepted));
        QCOMPARE(map->Count(), int(Names.size()) - 1);
        // The dialog is deleted later, not inside ExecModal, so the QPointer goes null only once
        // deferred deletes are delivered.
        QVERIFY(form); // still readable right after the run
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!form);
    }
};

QTEST_MAIN(AddFilesTest)
#include "dialogs_addfiles.moc"
