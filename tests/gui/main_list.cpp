// The window's conveniences: ordering by column, totals, title, remembered frame and recent
// projects, dropped folders, the question before Delete, the marks in the Add Files list and
// the size of the left-out box.
#include "main_fixture.h"

#include "model/ListRows.h"
#include "workspace/ErrorReport.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>
#include <QToolTip>
#include <QUrl>

using namespace korvane;
using namespace korvane::testing;

namespace {

// Names that sort the same way as text and by bytes, so the case holds in any locale.
const std::vector<HandEntry> SortEntries = {
    {"alpha.dat", 2048, true, 1024},       // 2 KB, 50.00
    {"beta.dat", 900, true, 90},           // 900 B, 10.00
    {"delta.dat", 1000, true, 50},         // 1000 B, 5.00
    {"gamma.dat", 1500000, true, 1500000}, // 1.43 MB, 100.00
};

// Clicks the middle of one header section. sectionViewportPosition already allows for horizontal
// scrolling, and the click goes to the header's viewport because that is where QHeaderView takes
// its mouse events. For example, a section starting at x=200 with width 100 is clicked at x=250,
// halfway down the header.
void ClickHeader(TMainForm& form, int column) {
    QHeaderView* header = form.ListView->header();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

QMimeData* FolderData(const std::vector<std::string>& paths) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const std::string& path : paths)
        urls << (path.find("://") != std::string::npos
                     ? QUrl(QString::fromStdString(path))
                     : QUrl::fromLocalFile(QString::fromStdString(path)));
    data->setUrls(urls);
    return data;
}

// Drags data over the window and drops it; true when the window took the drag.
bool Drop(TMainForm& form, const std::vector<std::string>& paths) {
    // The enter and drop events only borrow the mime data, so it is kept alive here until both
    // events have been sent.
    const std::unique_ptr<QMimeData> data(FolderData(paths));
    const QPoint at = form.rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers the event synchronously, so the window has accepted or ignored it by the
    // next line. A drop is only sent after an accepted enter, as in a real drag.
    QCoreApplication::sendEvent(&form, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &drop);
    // The result is the window's verdict on the drop itself, which can differ from its verdict on
    // the enter.
    return drop.isAccepted();
}

} // namespace

// Each slot builds its own WindowFixture, so each test gets a fresh temporary tree, settings
// folder and scripted dialogs. QTest runs the private slots in the order they are declared.
class MainListTest : public QObject {
    Q_OBJECT

private slots:
    void headerClicksSortByColumn() {
        WindowFixture f;
        // Folder creates the directory and returns it with a trailing "/", because WriteProject
        // appends archive names straight onto it.
        const std::string project = f.Folder("project");
        WriteProject(project, SortEntries);
        TMainForm& form = *f.Form;
        // The window must be shown and exposed before ClickHeader runs, or the header sections
        // have no real positions to click.
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Open makes the next folder picker return the project, then triggers File Open.
        f.Open(project);
        const QStringList byName{"alpha.dat", "beta.dat", "delta.dat", "gamma.dat"};
        QCOMPARE(f.Captions(), byName);
        // One row is selected before sorting, so each step can check that the selection follows
        // the row rather than its position.
        f.Row("beta.dat")->setSelected(true);

        struct Step {
            int Column;
            QStringList Rows;
            Qt::SortOrder Order;
        };
        // Size and ratio by number (as text "900 B" > "2 KB" and "5.00" > "10.00"); a second
        // click on the same header reverses.
        const Step steps[] = {
            {1, {"beta.dat", "delta.dat", "alpha.dat", "gamma.dat"}, Qt::AscendingOrder},
            {1, {"gamma.dat", "alpha.dat", "delta.dat", "beta.dat"}, Qt::DescendingOrder},
            {2, {"delta.dat", "beta.dat", "alpha.dat", "gamma.dat"}, Qt::AscendingOrder},
            {2, {"gamma.dat", "alpha.dat", "beta.dat", "delta.dat"}, Qt::DescendingOrder},
            {0, byName, Qt::AscendingOrder},
            {0, {"gamma.dat", "delta.dat", "beta.dat", "alpha.dat"}, Qt::DescendingOrder},
        };
        // A click on a new column starts ascending and a repeat click reverses. Column 0 comes
        // after column 2, so it starts ascending again. For the ratio column, delta is 50/1000 =
        // 5.00 and beta is 90/900 = 10.00, so delta comes first.
        for (const Step& step : steps) {
            ClickHeader(form, step.Column);
            QCOMPARE(f.Captions(), step.Rows);
            // The form's own sort state, the rows and the header's indicator must all agree after
            // every click.
            QCOMPARE(form.SortColumn(), step.Column);
            QCOMPARE(form.SortOrder(), step.Order);
            QCOMPARE(form.ListView->header()->sortIndicatorSection(), step.Column);
            // The selection and the rows' items move with the rows.
            QCOMPARE(form.ListView->selectedItems().size(), 1);
            QCOMPARE(form.ListView->selectedItems().front()->text(0), QString("beta.dat"));
            // Each row's attached item must still be the one whose original name is its caption;
            // sorting must not break the link between row and item.
            for (int i = 0; i < form.ListView->topLevelItemCount(); ++i) {
                QTreeWidgetItem* row = form.ListView->topLevelItem(i);
                QCOMPARE(QString::fromStdString(TMainForm::RowItem(row)->Original().FileName),
                         row->text(0));
            }
        }

        // The order holds through Refresh and Close/Open.
        ClickHeader(form, 1);
        // The loop ends on column 0 descending, so the one click above gives size ascending, which
        // is steps[0]. Refresh must keep that order.
        form.ListRefresh->trigger();
        QCOMPARE(f.Captions(), steps[0].Rows);
        // The form keeps the order across Close and Open, not just inside one loaded project.
        form.FileClose->trigger();
        f.Open(project);
        QCOMPARE(f.Captions(), steps[0].Rows);
    }

    void filenameColumnStretches() {
        WindowFixture f;
        TMainForm& form = *f.Form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Column widths are recorded after exposure, so they are the laid-out values.
        const int before = form.ListView->columnWidth(0);
        const int size = form.ListView->columnWidth(1);
        form.resize(form.width() + 120, form.height());
        // The resize is laid out through events, so QTRY_COMPARE polls. All 120 extra pixels must
        // go to the name column, and the size column must keep its width.
        QTRY_COMPARE(form.ListView->columnWidth(0), before + 120);
        QCOMPARE(form.ListView->columnWidth(1), size);
    }

    // At the smallest window the totals stay whole and clear of the edge, in a shorter form
    // when needed (the whole one in their tooltip); the product line gives way, cut after a
    // word with "…". Counts carry thousands separators.
    void statusBarAtTheSmallestWidth() {
        WindowFixture f;
        TMainForm& form = *f.Form;
        const std::string project = f.Folder("project");
        std::vector<HandEntry> entries;
        // There are 3004 entries of 1,000,000 bytes each, with no archive on disk and archive size
        // 0. The original total is 3,004,000,000 bytes, above the 32-bit signed range, and the
        // count reads "3,004".
        for (int i = 0; i < 3004; ++i)
            entries.push_back({"file" + std::to_string(10000 + i) + ".dat", 1000000, false, 0});
        WriteProject(project, entries);
        f.Open(project);
        // The window is made wide first, so the full totals text can be checked before shrinking.
        form.resize(1400, 400);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The expected text is built with FormatFileSize, so the test does not depend on how that
        // function rounds or picks units.
        const std::string whole =
            "3,004 entries, " + FormatFileSize(3004000000) + " original, 0 B archives";
        QTRY_COMPARE(form.StatusTotals->text().toStdString(), whole);
        QCOMPARE(form.Tagline->text(),
                 QStringLiteral("Korvane for Vessmoor: patch sets for the Vessmoor updater"));

        // Selecting everything makes the tooltip carry both halves: the whole text, then ";
        // selected: " and the same text again.
        form.ListSelectAll->trigger();
        form.resize(form.minimumWidth(), 400);
        // The test requires the minimum width to be exactly 400.
        QTRY_COMPARE(form.width(), 400);
        QTRY_VERIFY(form.StatusBar->width() <= 400);
        const QString shown = form.StatusTotals->text();
        // At this width the label may show a shorter form, but it must still start with the full
        // count.
        QVERIFY2(shown.startsWith(QStringLiteral("3,004 entries")), qPrintable(shown));
        QCOMPARE(form.StatusTotals->toolTip().toStdString(), whole + "; selected: " + whole);
        const QRect totals = form.StatusTotals->geometry();
        // The shown text must fit inside the label's content rect, so nothing is clipped.
        QVERIFY(form.StatusTotals->fontMetrics().horizontalAdvance(shown) <=
                form.StatusTotals->contentsRect().width());
        // The label's left edge in status-bar coordinates plus its content's right edge gives
        // where the text ends. It must stop more than 4 pixels before the bar's edge.
        const int textEnd = totals.left() + form.StatusTotals->contentsRect().right();
        QVERIFY2(textEnd < form.StatusBar->width() - 4,
                 qPrintable(QString("%1 of %2").arg(textEnd).arg(form.StatusBar->width())));
        const QString tagline = form.Tagline->text();
        const QString product =
            QStringLiteral("Korvane for Vessmoor: patch sets for the Vessmoor updater");
        // The tagline may be empty, whole or cut; only a cut one is checked further.
        if (!tagline.isEmpty() && tagline != product) {
            QVERIFY2(tagline.endsWith(QChar(0x2026)), qPrintable(tagline));
            // The text before the "…" must begin the product line, and the product's next
            // character must not be a letter. "Korvane for…" passes because a space follows;
            // "Korvane fo…" fails because 'r' follows.
            const QString head = tagline.chopped(1);
            QVERIFY2(product.startsWith(head) && !product.at(head.size()).isLetter(),
                     qPrintable(tagline)); // whole words only
        }
        // The tagline must end left of the totals, so the two never overlap.
        QVERIFY(form.Tagline->geometry().right() < totals.left());
    }

    // A name too long for its column shows whole in its tooltip; a short one has none.
    void longNamesHaveTooltips() {
        WindowFixture f;
        TMainForm& form = *f.Form;
        const std::string project = f.Folder("project");
        // The name keeps its backslashes in the index and in the caption. WriteProject turns them
        // into '/' only when it writes the archive file on disk.
        const std::string longName = "a\\long\\path\\" + std::string(120, 'x') + ".dat";
        WriteProject(project, {{"short.dat", 10, true, 5}, {longName, 10, true, 5}});
        f.Open(project);
        form.resize(600, 400);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Any visible tooltip is hidden first, so an earlier one cannot be taken for this row's. A
        // ToolTip help event is sent 20 pixels into the row's first cell, in viewport coordinates
        // plus the global point, and the visible tip's text is returned, or an empty string.
        const auto tipOver = [&](const QString& caption) {
            QToolTip::hideText();
            QTreeWidgetItem* row = f.Row(caption);
            const QRect cell = form.ListView->visualItemRect(row);
            const QPoint at(cell.left() + 20, cell.center().y());
            QHelpEvent help(QEvent::ToolTip, at, form.ListView->viewport()->mapToGlobal(at));
            QCoreApplication::sendEvent(form.ListView->viewport(), &help);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        QCOMPARE(tipOver(QStringLiteral("short.dat")), QString());
        QCOMPARE(tipOver(QString::fromStdString(longName)), QString::fromStdString(longName));
    }

    // Another program commits to the open project: the list follows without a word; F5
    // reads the index again at once.
    void listFollowsTheIndexOnDisk() {
        WindowFixture f;
        TMainForm& form = *f.Form;
        const std::string project = f.Folder("project");
        WriteProject(project, {{"a.dat", 10, true, 5}, {"b.dat", 10, true, 5}});
        f.Open(project);
        QCOMPARE(f.Captions(), (QStringList{"a.dat", "b.dat"}));
        QCOMPARE(form.ListRefresh->shortcut(), QKeySequence(Qt::Key_F5));

        // As korvane-cli add would: the index replaced by a rename.
        WriteProject(project,
                     {{"a.dat", 10, true, 5}, {"b.dat", 10, true, 5}, {"c.dat", 10, true, 5}});
        // The index is rewritten behind the form's back, and the list updates later through
        // events. QTRY polls for it, since no action is triggered.
        QTRY_COMPARE(f.Captions(), (QStringList{"a.dat", "b.dat", "c.dat"}));
        WriteProject(project, {{"c.dat", 10, true, 5}});
        QTRY_COMPARE(f.Captions(), (QStringList{"c.dat"}));
        // Following the disk must raise no message box; the fixture records every one in Boxes.
        QVERIFY(f.Boxes.empty());

        // F5 does not wait for the watch.
        WriteProject(project, {{"d.dat", 10, true, 5}});
        // Without QTRY, this shows that Refresh rereads the index synchronously.
        form.ListRefresh->trigger();
        QCOMPARE(f.Captions(), (QStringList{"d.dat"}));
        // The loaded project's own count must match the list, not only the captions.
        QCOMPARE(form.Project()->Count(), 1);
    }

    void totalsForProjectAndSelection() {
        WindowFixture f;
        TMainForm& form = *f.Form;
        // With no project open, the totals field is empty.
        QCOMPARE(form.StatusTotals->text(), QString());
        const std::string project = f.Folder("project");
        WriteProject(project, SortEntries);
        f.Open(project);
        // The originals sum to 1,504,948 bytes and the archives to 1,501,164.
        const std::string all = "4 entries, " + FormatFileSize(2048 + 900 + 1000 + 1500000) +
                                " original, " + FormatFileSize(1024 + 90 + 50 + 1500000) +
                                " archives";
        QCOMPARE(form.StatusTotals->text().toStdString(), all);

        f.Row("alpha.dat")->setSelected(true);
        // One selected row uses the singular "1 entry".
        QCOMPARE(form.StatusTotals->text().toStdString(), all + "; selected: 1 entry, " +
                                                              FormatFileSize(2048) + " original, " +
                                                              FormatFileSize(1024) + " archives");
        f.Row("delta.dat")->setSelected(true);
        // Alpha plus delta is 2048+1000 = 3048 original and 1024+50 = 1074 in archives.
        QCOMPARE(form.StatusTotals->text().toStdString(), all + "; selected: 2 entries, " +
                                                              FormatFileSize(3048) + " original, " +
                                                              FormatFileSize(1074) + " archives");

        // Delete updates the field.
        form.ListDelete->trigger();
        // The fixture's default Yes confirms the Delete question, leaving beta and gamma. The
        // selected part disappears because nothing remains selected.
        QCOMPARE(form.StatusTotals->text().toStdString(),
                 "2 entries, " + FormatFileSize(900 + 1500000) + " original, " +
                     FormatFileSize(90 + 1500000) + " archives");
        form.FileClose->trigger();
        // Closing the project clears the field again.
        QCOMPARE(form.StatusTotals->text(), QString());
    }

    void titleNamesTheProjectFolder() {
        WindowFixture f;
        TMainForm& form = *f.Form;
        QCOMPARE(form.windowTitle(), QString("Korvane for Vessmoor"));
        const std::string project = f.Folder("project");
        WriteProject(project, SortEntries);
        f.Open(project);
        // The title joins the product name and the project folder with an em dash, and drops the
        // folder's trailing "/".
        QCOMPARE(form.windowTitle(), QString::fromStdString("Korvane for Vessmoor \u2014 " +
                                                            project.substr(0, project.size() - 1)));
        form.FileClose->trigger();
        QCOMPARE(form.windowTitle(), QString("Korvane for Vessmoor"));
    }

    void frameAndColumnsAreRemembered() {
        WindowFixture f;
        {
            TMainForm& form = *f.Form;
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            // Geometry and column widths are set after showing, so they are what the form sees
            // when it closes.
            form.setGeometry(QRect(40, 30, 620, 420));
            form.ListView->setColumnWidth(1, 140);
            form.ListView->setColumnWidth(2, 90);
            // close() returns true when the close was accepted. The form object still exists, so
            // its geometry can be read afterwards.
            QVERIFY(form.close());
        }
        const QRect saved = f.Form->geometry();
        // The new form is constructed before the old one is destroyed, so the frame it restores
        // must already have been saved when the old one closed.
        f.Form = std::make_unique<TMainForm>();
        TMainForm& form = *f.Form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.geometry(), saved);
        QCOMPARE(form.size(), QSize(620, 420));
        QCOMPARE(form.ListView->columnWidth(1), 140);
        QCOMPARE(form.ListView->columnWidth(2), 90);

        // A window that was never shown leaves what was saved alone.
        f.Form = std::make_unique<TMainForm>();
        // The form made just above was never shown. Destroying it must not overwrite the frame
        // saved by the one that was shown.
        f.Form.reset();
        f.Form = std::make_unique<TMainForm>();
        QCOMPARE(f.Form->size(), QSize(620, 420));
    }

    void recentProjectsAndTheCommandLine() {
        WindowFixture f;
        std::vector<std::string> projects;
        for (int i = 1; i <= 7; ++i) {
            projects.push_back(f.Folder("p" + std::to_string(i)));
            WriteProject(projects.back(), {{"a.dat", 10, true, 5}});
        }
        // Opened by name as "korvane PROJECT" does, once without the trailing '/'.
        for (const std::string& project : projects) {
            // Opening without the trailing "/" must still give an output folder that has one.
            f.Form->OpenProject(project.substr(0, project.size() - 1));
            QCOMPARE(f.Form->OutputDir(), project);
            f.Form->FileClose->trigger();
        }
        // The list then reads p3, p7, p6, p5, p4 from newest to oldest; p3 moves to the top and is
        // not repeated, and p1 and p2 fall off.
        f.Form->OpenProject(projects[2]); // again: moves to the top, not listed twice
        QVERIFY(f.Boxes.empty());

        // The next start lists the last five, newest first.
        f.Form = std::make_unique<TMainForm>();
        TMainForm& form = *f.Form;
        // Emitting aboutToShow lets the form fill the menu without opening it on screen.
        emit form.RecentMenu->aboutToShow();
        QStringList shown;
        for (QAction* action : form.RecentMenu->actions())
            shown << action->text();
        // Each caption is "&N path", so the number serves as the item's keyboard mnemonic.
        auto caption = [&](int number, int project) {
            return QString("&%1 %2").arg(number).arg(QString::fromStdString(projects[project]));
        };
        QCOMPARE(shown, (QStringList{caption(1, 2), caption(2, 6), caption(3, 5), caption(4, 4),
                                     caption(5, 3)}));
        QVERIFY(form.RecentMenu->menuAction()->isEnabled());
        // The second item is p7, index 6 in projects.
        form.RecentMenu->actions()[1]->trigger();
        QCOMPARE(form.OutputDir(), projects[6]);
        QVERIFY(form.Project());
        // While a project is open, the recent menu is disabled.
        QVERIFY(!form.RecentMenu->menuAction()->isEnabled());

        // A folder that is gone is reported and opens nothing.
        form.FileClose->trigger();
        // A missing folder produces one non-question box, which the fixture records in Boxes.
        form.OpenProject(f.Path("missing"));
        QCOMPARE(f.Boxes.size(), size_t(1));
        QVERIFY(!form.Project());
    }

    void droppedFolderStartsNewOrAddFiles() {
        WindowFixture f;
        const std::string in = f.Folder("in"), out = f.Folder("out"), more = f.Folder("more");
        WriteFile(in + "a.txt", SampleBytes(300, 1));
        WriteFile(more + "b.txt", SampleBytes(400, 2));
        WriteFile(f.Path("plain.txt"), "not a folder");
        TMainForm& form = *f.Form;

        // Files and remote addresses are not taken.
        QVERIFY(!Drop(form, {f.Path("plain.txt")}));
        // A remote URL is refused like a plain file, and neither drop may start any dialog.
        QVERIFY(!Drop(form, {"https://example.org/folder/"}));
        QVERIFY(f.DialogsSeen.empty());

        // No project: New, with the dropped folder as its input.
        std::string newInput;
        // The fixture's script is wrapped to read the New dialog's input folder before Answer
        // overwrites it with NewInput, so this sees what the window itself set from the drop.
        const auto inner = ModalScript;
        ModalScript = [&](QDialog* dialog) {
            if (auto* form = qobject_cast<TNewProjectForm*>(dialog))
                newInput = form->InputFolder;
            return inner(dialog);
        };
        f.NewInput = in;
        f.NewOutput = out;
        // A file beside a folder does not spoil the drop; the folder is given without "/" yet
        // arrives in the dialog with one.
        QVERIFY(Drop(form, {f.Path("plain.txt"), in.substr(0, in.size() - 1)}));
        QCOMPARE(newInput, in);
        QVERIFY(form.Project());
        QCOMPARE(f.Captions(), QStringList{"a.txt"});

        // A project open: Add Files from the folder, without asking for one.
        QVERIFY(Drop(form, {more}));
        // No folder picker has run at any point in this test so far.
        QVERIFY(f.PickerTitles.empty());
        QCOMPARE(form.InputDir(), more);
        QCOMPARE(f.Captions(), (QStringList{"a.txt", "b.txt"}));
        // If decoding fails, value_or supplies a marker string, so a failure shows in the
        // comparison rather than ending the test.
        QCOMPARE(DecodeArchive(ReadFile(out + "b.txt.lzma")).value_or("<not an archive>"),
                 SampleBytes(400, 2));

        // Add Files from the menu asks again.
        f.PickerAnswer.clear();
        // Only the number of pickers run is checked here.
        form.EditAddFiles->trigger();
        QCOMPARE(f.PickerTitles.size(), size_t(1));
    }

    void deleteAsksFirst() {
        WindowFixture f;
        const std::string project = f.Folder("project");
        WriteProject(project, SortEntries);
        f.Open(project);
        TMainForm& form = *f.Form;

        // Nothing selected: nothing asked.
        form.ListDelete->trigger();
        // With no selection, Delete asks nothing.
        QVERIFY(f.Questions.empty());

        form.ListSelectAll->trigger();
        f.Row("gamma.dat")->setSelected(false);
        f.QuestionAnswer = QMessageBox::No;
        form.ListDelete->trigger();
        // Three rows are selected, so the question uses the plural form.
        QCOMPARE(f.Questions, std::vector<QString>{"Delete 3 entries and their archives?"});
        // Answering No leaves the project, the list and the archives on disk as they were.
        QCOMPARE(form.Project()->Count(), 4);
        QCOMPARE(form.ListView->topLevelItemCount(), 4);
        QVERIFY(fs::exists(project + "alpha.dat.lzma"));

        form.ListView->clearSelection();
        f.Row("beta.dat")->setSelected(true);
        f.QuestionAnswer = QMessageBox::Yes;
        form.ListDelete->trigger();
        // One row takes the singular "entry" and "its archive".
        QCOMPARE(f.Questions.back(), QString("Delete 1 entry and its archive?"));
        QCOMPARE(f.Captions(), (QStringList{"alpha.dat", "delta.dat", "gamma.dat"}));
        QVERIFY(!fs::exists(project + "beta.dat.lzma"));
        // Reading the index back from disk shows the deletion was saved, not just shown.
        QCOMPARE(WindowFixture::SavedIndex(project).size(), size_t(3));
    }

    void addFilesMarksReplacements() {
        WindowFixture f;
        const std::string in = f.Folder("in"), out = f.Folder("out"), more = f.Folder("more");
        WriteFile(in + "Data.bin", SampleBytes(500, 3));
        // With no project open, Build goes through New.
        f.Build(in, out);
        QCOMPARE(f.Captions(), QStringList{"Data.bin"});

        // This name differs from Data.bin only in case, yet it is marked as replacing it, so names
        // match without regard to case.
        WriteFile(more + "data.BIN", SampleBytes(600, 4)); // the same entry
        WriteFile(more + "new.bin", SampleBytes(700, 5));
        QStringList status;
        int columns = 0;
        f.OnAddFiles = [&](TAddFilesForm& form) {
            columns = form.ListView->columnCount();
            for (int i = 0; i < form.ListView->topLevelItemCount(); ++i)
                status << form.ListView->topLevelItem(i)->text(0) + "=" +
                              form.ListView->topLevelItem(i)->text(2);
        };
        // With a project open, Build goes through Add Files; the hook reads each row's name and
        // its third column.
        f.Build(more);
        // The third column, holding the mark, exists only when there is a project to compare
        // against.
        QCOMPARE(columns, 3);
        QCOMPARE(status, (QStringList{"data.BIN=Replaces", "new.bin=New"}));

        // A new project has nothing to replace: no such column.
        WindowFixture g;
        const std::string in2 = g.Folder("in"), out2 = g.Folder("out");
        WriteFile(in2 + "x.bin", "x");
        g.OnAddFiles = [&](TAddFilesForm& form) { columns = form.ListView->columnCount(); };
        g.Build(in2, out2);
        QCOMPARE(columns, 2);
    }

    // A file the build keeps as it is says so, and its archive is not written again.
    void addFilesMarksUnchangedFiles() {
        WindowFixture f;
        const std::string in = f.Folder("in"), out = f.Folder("out");
        WriteFile(in + "same.bin", SampleBytes(5000, 1));
        WriteFile(in + "edited.bin", SampleBytes(5000, 2));
        WriteFile(in + "Renamed.bin", SampleBytes(100, 3));
        f.Build(in, out);
        const auto archiveTime = fs::last_write_time(out + "same.bin.lzma");
        // Same size but different bytes: it must still be marked as replacing.
        WriteFile(in + "edited.bin", SampleBytes(5000, 20)); // same size, other bytes
        // A change only in the case of a name is marked as a replacement, not as a new entry.
        fs::rename(in + "Renamed.bin", in + "renamed.bin");  // another spelling: replaced
        WriteFile(in + "new.bin", SampleBytes(10, 4));
        QStringList status;
        f.OnAddFiles = [&](TAddFilesForm& form) {
            for (int i = 0; i < form.ListView->topLevelItemCount(); ++i)
                status << form.ListView->topLevelItem(i)->text(0) + "=" +
                              form.ListView->topLevelItem(i)->text(2);
        };
        f.Build(in);
        // The dialog's row order is not under test, so the status strings are sorted before
        // comparing.
        status.sort();
        QCOMPARE(status, (QStringList{"edited.bin=Replaces", "new.bin=New", "renamed.bin=Replaces",
                                      "same.bin=Unchanged"}));
        // An unchanged file's archive keeps its write time, so it was not written again.
        QCOMPARE(fs::last_write_time(out + "same.bin.lzma"), archiveTime);
        QCOMPARE(DecodeArchive(ReadFile(out + "edited.bin.lzma")).value_or(""),
                 SampleBytes(5000, 20));
        // Four entries: same, edited, new, and renamed in place of Renamed, which shows the
        // case-only rename did not add a fifth.
        QCOMPARE(f.Form->Project()->Count(), 4);
    }

    void leftOutBoxFitsTheScreen() {
        WindowFixture f;
        const std::string in = f.Folder("in"), out = f.Folder("out");
        // Every archive's folder is blocked by a file of that name: 60 failures, long names.
        const std::string deep = "a-rather-long-folder-name-for-the-game-data/";
        for (int i = 0; i < 60; ++i)
            WriteFile(in + deep + "texture-of-some-length-" + std::to_string(i) + ".dds", "x");
        WriteFile(in + "ok.txt", "fine");
        // A plain file takes the name of the folder the 60 archives need, so each of them fails
        // while ok.txt, at the top level, succeeds.
        WriteFile(out + deep.substr(0, deep.size() - 1), "a file where a folder should be");

        QSize shown, expanded;
        QString text, details;
        // This replaces the modal script for the whole test. Non-box dialogs go to the fixture's
        // Answer; the box is shown for real, so its frame can be measured before and after the
        // details are expanded.
        ModalScript = [&](QDialog* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            if (!box)
                return f.Answer(dialog);
            text = box->text();
            details = box->detailedText();
            box->show();
            QCoreApplication::processEvents();
            shown = box->frameGeometry().size();
            // The action-role button is the one the comment names; clicking it expands the detail
            // area.
            for (QAbstractButton* button : box->buttons())
                if (box->buttonRole(button) == QMessageBox::ActionRole)
                    button->click(); // "Show Details..."
            QCoreApplication::processEvents();
            expanded = box->frameGeometry().size();
            box->hide();
            return int(QMessageBox::Ok);
        };
        f.Build(in, out);
        QCOMPARE(f.Captions(), QStringList{"ok.txt"});
        QCOMPARE(text, QString("60 files were left out of the project."));
        // One line per left-out file: 60 newlines for 60 failures.
        QCOMPARE(details.count('\n'), 60);
        // The real cause: the folder, and why it could not be made.
        QVERIFY2(details.contains(QString::fromStdString("\"" + deep.substr(0, deep.size() - 1) +
                                                         "\" is not a folder")),
                 qPrintable(details));
        // The details must not mention ".part" paths.
        QVERIFY(!details.contains(".part"));
        // Both the collapsed and the expanded box must fit within 1280 by 800.
        for (const QSize& size : {shown, expanded}) {
            QVERIFY2(size.width() <= 1280 && size.height() <= 800,
                     qPrintable(QString("%1x%2").arg(size.width()).arg(size.height())));
        }
        QVERIFY(expanded.height() > shown.height()); // the details were there to show
    }
};

// QTEST_MAIN supplies main, which creates the application and runs the slots. The moc include is
// needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(MainListTest)
#include "main_list.moc"
