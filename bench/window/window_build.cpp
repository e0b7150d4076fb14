// Times New in the desktop program from INPUT into OUTPUT: the real window, scan, choice and
// build, with the dialogs answered by script (every file ticked). Prints the seconds of the
// whole command. Built against any checkout of the window (scripts/bench-window.sh).
#include "dialogs/AddFiles.h"
#include "dialogs/Browse4Folder.h"
#include "dialogs/Modal.h"
#include "dialogs/NewProject.h"
#include "dialogs/settings/Registry.h"
#include "workspace/Main.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s INPUT OUTPUT SETTINGS-FOLDER\n", argv[0]);
        return 2;
    }
    const std::string input = argv[1], output = argv[2];
    korvane::SetRegistryFolder(argv[3]);
    korvane::ModalScript = [&](QDialog* dialog) -> int {
        if (auto* form = qobject_cast<korvane::TNewProjectForm*>(dialog)) {
            form->InputFolder = input;
            form->OutputFolder = output;
            form->OKClick();
            return form->result();
        }
        if (auto* form = qobject_cast<korvane::TAddFilesForm*>(dialog)) {
            form->OKClick();
            return form->result();
        }
        if (qobject_cast<QMessageBox*>(dialog))
            return QMessageBox::Ok;
        return QDialog::Rejected;
    };
    korvane::TMainForm form;
    form.show();
    QElapsedTimer timer;
    timer.start();
    form.FileNew->trigger();
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    if (!form.Project()) {
        std::fprintf(stderr, "no project was built\n");
        return 1;
    }
    std::printf("%.3f\n", seconds);
    return 0;
}
