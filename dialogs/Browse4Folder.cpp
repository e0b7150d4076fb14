#include "dialogs/Browse4Folder.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QToolButton>

namespace korvane {

std::function<std::string(const TBrowse4Folder&)> TBrowse4Folder::Script;

namespace {

// What the user chose: the folder typed in the name field when there is one, else the one
// picked in the list. The dialog's own list of selected files may hold the typed folder's
// parent too (the completer selects in the folder shown), and its first entry is not
// always the typed one.
QString ChosenFolder(const QFileDialog& dialog) {
    if (const auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        QString typed = edit->text().trimmed();
        if (typed.startsWith(QStringLiteral("~/")) || typed == QStringLiteral("~"))
            typed.replace(0, 1, QDir::homePath());
        if (!typed.isEmpty()) {
            const QString path =
                QDir::isAbsolutePath(typed) ? typed : dialog.directory().filePath(typed);
            if (QFileInfo(path).isDir())
                return QDir::cleanPath(path);
        }
    }
    const QStringList selected = dialog.selectedFiles();
    return selected.isEmpty() ? QString() : selected.first();
}

} // namespace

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
        const QString chosen = ChosenFolder(dialog);
        if (!chosen.isEmpty()) {
            FSelected = QFile::encodeName(chosen).toStdString();
            if (FSelected.back() != '/')
                FSelected += '/';
        }
    }
    return true;
}

} // namespace korvane
