#include "dialogs/Browse4Folder.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QToolButton>

namespace korvane {

std::function<std::string(const TBrowse4Folder&)> TBrowse4Folder::Script;

bool TBrowse4Folder::Execute() {
    FSelected.clear();
    if (Script) {
        FSelected = Script(*this);
        return true;
    }

    // The widget-based dialog, so that making folders can really be taken away.
    QFileDialog dialog(FOwner);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (ShowTitle)
        dialog.setWindowTitle(QString::fromUtf8(Title));
    if (Options & HideNewFolderButton) {
        // Read-only disables the button and its context-menu entry; hiding it removes both.
        dialog.setOption(QFileDialog::ReadOnly);
        if (auto* button = dialog.findChild<QToolButton*>(QStringLiteral("newFolderButton")))
            button->hide();
    }
    if (!InitialDir.empty()) {
        const QString initial = QFile::decodeName(QByteArray::fromStdString(InitialDir));
        if (QFileInfo(initial).isDir())
            dialog.setDirectory(initial);
    }

    if (dialog.exec() == QDialog::Accepted) {
        const QStringList chosen = dialog.selectedFiles();
        if (!chosen.isEmpty() && !chosen.first().isEmpty()) {
            FSelected = QFile::encodeName(chosen.first()).toStdString();
            if (FSelected.back() != '/')
                FSelected += '/';
        }
    }
    return true;
}

} // namespace korvane
