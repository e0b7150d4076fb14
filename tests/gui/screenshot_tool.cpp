// Saves a picture of the main window with a small sample project open, for the README:
// korvane_screenshot OUT.png. Built beside the window's tests for their scripted dialogs;
// scripts/screenshot.sh runs it on a real X server.
#include "main_fixture.h"

#include "dialogs/PublishDialog.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>

#include <cstdio>

using namespace korvane;
using namespace korvane::testing;

// Exit codes are 2 for a wrong argument count, 1 when the project, the window or the main picture
// fails, and 0 otherwise; the extra pictures below are saved without checking.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: korvane_screenshot OUT.png\n");
        return 2;
    }
    WindowFixture f;
    const std::string in = f.Folder("Vessmoor"), out = f.Folder("patch");
    WriteFile(in + "vessmoor.exe", SampleBytes(1843200, 1));
    WriteFile(in + "readme.txt", std::string(5000, 't'));
    WriteFile(in + "data/maps/harbor.map", SampleBytes(262144, 2));
    WriteFile(in + "data/maps/lighthouse.map", SampleBytes(190000, 3));
    WriteFile(in + "data/textures/stone.dds", SampleBytes(700000, 4));
    WriteFile(in + "data/sounds/gulls.ogg", SampleBytes(90000, 5));
    // Nothing from Build is checked here, so Project() is what tells whether a sample project now
    // exists.
    f.Build(in, out);
    if (!f.Form->Project()) {
        std::fprintf(stderr, "korvane_screenshot: the sample project was not built\n");
        return 1;
    }

    TMainForm& form = *f.Form;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        std::fprintf(stderr, "korvane_screenshot: the window was not shown\n");
        return 1;
    }
    // Rows are found by their backslash path; if none matches, nothing is selected and the picture
    // is still taken.
    if (QTreeWidgetItem* row = f.Row("data\\maps\\harbor.map"))
        row->setSelected(true);
    form.ListView->setFocus();
    // Lets the selection and the focus change be painted before grab() copies the window.
    QCoreApplication::processEvents();
    if (!form.grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "korvane_screenshot: cannot write %s\n", argv[1]);
        return 1;
    }

    // KORVANE_SCREENSHOT_MORE=FOLDER: pictures to check the layout by eye as well (the
    // window at its smallest with everything selected, and the dialogs).
    const QString more = qEnvironmentVariable("KORVANE_SCREENSHOT_MORE");
    if (more.isEmpty())
        return 0;
    form.ListSelectAll->trigger();
    // narrow.png shows the window at its minimum size with every row selected; the 200 ms wait
    // lets the new layout settle.
    form.resize(form.minimumSize());
    QTest::qWait(200);
    form.grab().save(more + "/narrow.png", "PNG");
    const auto grabDialog = [&](QDialog* dialog, const char* name) {
        dialog->show();
        (void)QTest::qWaitForWindowExposed(dialog);
        QTest::qWait(100);
        dialog->grab().save(more + "/" + name, "PNG");
        return 0;
    };
    // The dialog hook reads this when a verify report appears, so setting it before each
    // FileVerify gives the two reports' pictures different names.
    std::string shot; // the picture of the next verify report
    const std::string dest = f.Folder("www");
    f.OnOtherDialog = [&](QDialog* dialog) {
        const std::string kind = dialog->metaObject()->className() + 9; // after "korvane::"
        if (auto* publish = qobject_cast<TPublishDialog*>(dialog)) {
            publish->EditDest->setText(QString::fromStdString(dest));
            // One showing of the dialog gives two pictures: one after a dry run, then one after
            // the real publish to dest.
            publish->DryRunButton->click();
            grabDialog(dialog, "publish-dry-run.png");
            publish->PublishButton->click();
            return grabDialog(dialog, "publish-done.png");
        }
        if (kind == "TVerifyReportBox")
            return grabDialog(dialog, shot.c_str());
        return grabDialog(dialog, kind == "TOptionsBox" ? "options.png" : "about.png");
    };
    shot = "verify-clean.png";
    form.FileVerify->trigger();
    form.FilePublish->trigger();
    // A damaged archive and a file no entry lists give the second verify something to report.
    WriteFile(out + "readme.txt.lzma", "damaged");
    WriteFile(out + "notes.txt", "a file no entry lists");
    shot = "verify-damaged.png";
    form.FileVerify->trigger();
    form.EditOptions->trigger();
    form.HelpAboutItem->trigger();
    f.OnAddFiles = [&](TAddFilesForm& dialog) {
        dialog.resize(577, 338);
        grabDialog(&dialog, "addfiles.png");
    };
    f.AddFilesOk = false;
    f.Build(in);
    return 0;
}
