#include "dialogs/Browse4Folder.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QToolButton>

namespace korvane {

std::function<std::string(const TBrowse4Folder&)> TBrowse4Folder::Script;

namespace {

// What the user chose: the folder typed in the name field when there is one, else the one
// picked in the list. The dialog's own list of selected files may hold the typed folder's
// parent too (the completer selects in the folder shown), and its first entry is not
// always the typed one.
// The path typed (or pasted) in the name field, made absolute; empty when there is none.
QString TypedPath(const QFileDialog& dialog, const QLineEdit& edit) {
    QString typed = edit.text().trimmed();
    if (typed.isEmpty())
        return {};
    if (typed.startsWith(QStringLiteral("~/")) || typed == QStringLiteral("~"))
        typed.replace(0, 1, QDir::homePath());
    return QDir::cleanPath(QDir::isAbsolutePath(typed) ? typed
                                                       : dialog.directory().filePath(typed));
}

// Return in the name field (or in its completion list) chooses the typed folder at once.
// The dialog's own Return would first only enter the folder, or take a completion the list
// had highlighted, so that a second Return could choose another folder than the one typed.
class TypedPathReturn final : public QObject {
public:
    TypedPathReturn(QFileDialog& dialog, QLineEdit& edit, QString& chosen)
        : QObject(&dialog), FDialog(dialog), FEdit(edit), FChosen(chosen) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return false;
        const QString path = TypedPath(FDialog, FEdit);
        if (path.isEmpty())
            return false; // nothing typed: the dialog takes the folder picked in its list
        if (QCompleter* completer = FEdit.completer(); completer && completer->popup())
            completer->popup()->hide();
        const QFileInfo info(path);
        if (info.isDir()) {
            FChosen = path;
            static_cast<QDialog&>(FDialog).done(QDialog::Accepted); // as typed, no second look
        } else {
            QMessageBox box(QMessageBox::Warning, FDialog.windowTitle(),
                            info.exists()
                                ? QStringLiteral("\"%1\" is a file, not a folder.").arg(path)
                                : QStringLiteral("The folder \"%1\" does not exist.").arg(path),
                            QMessageBox::Ok, &FDialog);
            box.setObjectName(QStringLiteral("FolderNotFound"));
            box.exec();
        }
        return true;
    }

private:
    QFileDialog& FDialog;
    QLineEdit& FEdit;
    QString& FChosen;
};

QString ChosenFolder(const QFileDialog& dialog) {
    if (const auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        if (const QString path = TypedPath(dialog, *edit);
            !path.isEmpty() && QFileInfo(path).isDir())
            return path;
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

    QString typed;
    if (auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        auto* filter = new TypedPathReturn(dialog, *edit, typed);
        edit->installEventFilter(filter);
        if (QCompleter* completer = edit->completer())
            completer->popup()->installEventFilter(filter);
    }

    if (dialog.exec() == QDialog::Accepted) {
        const QString chosen = !typed.isEmpty() ? typed : ChosenFolder(dialog);
        if (!chosen.isEmpty()) {
            FSelected = QFile::encodeName(chosen).toStdString();
            if (FSelected.back() != '/')
                FSelected += '/';
        }
    }
    return true;
}

} // namespace korvane
