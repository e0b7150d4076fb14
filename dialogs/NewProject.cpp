/*
 * Builds the New Project dialog on the common frame: two read-only folder rows, which change only
 * through the folder picker. BrowseInto runs TBrowse4Folder with the dialog disabled and copies a
 * chosen folder that exists into the matching string field and edit. OKClick checks both fields
 * again, so after Accepted the caller can read InputFolder and OutputFolder as folders that
 * existed at that moment.
 */
#include "dialogs/NewProject.h"

#include "dialogs/Browse4Folder.h"
#include "dialogs/DialogFrame.h"
#include "dialogs/StatusHints.h"
#include "model/FileUtils.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <utility>

namespace korvane {

namespace {

// One folder row of the frame: caption, read-only edit (skipped by Tab) and Browse button.
struct FolderRow {
    QLineEdit* Edit;
    QPushButton* Browse;
};

FolderRow AddFolderRow(QWidget* frame, int top, const char* caption, const char* editName,
                       const std::string& folder, const char* editHint, const char* browseName,
                       const char* browseHint) {
    auto* label = new QLabel(QString::fromUtf8(caption), frame);
    // The label sits at top; the edit and Browse sit 16 pixels below it on one line.
    label->move(16, top);
    auto* edit = new QLineEdit(QString::fromUtf8(folder), frame);
    edit->setObjectName(QString::fromUtf8(editName));
    edit->setGeometry(16, top + 16, 265, 21);
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::ClickFocus);
    SetHint(edit, editHint);
    auto* browse = new QPushButton(QStringLiteral("Browse"), frame);
    browse->setObjectName(QString::fromUtf8(browseName));
    browse->setGeometry(298, top + 16, 75, 21);
    SetHint(browse, browseHint);
    label->setBuddy(browse); // the edit takes no keys: its mnemonic goes to Browse
    return {edit, browse};
}

// The dialog takes no input while the picker is open.
class DisabledWhile {
public:
    // Re-enables in the destructor, so the dialog comes back even if the picker returns early or
    // throws.
    explicit DisabledWhile(QWidget* widget) : FWidget(widget) { FWidget->setEnabled(false); }
    ~DisabledWhile() { FWidget->setEnabled(true); }
    DisabledWhile(const DisabledWhile&) = delete;
    DisabledWhile& operator=(const DisabledWhile&) = delete;

private:
    QWidget* FWidget;
};

bool IsFolder(const std::string& folder) {
    // Also rejects the empty string, which the picker returns on cancel.
    return !folder.empty() && DirectoryExists(folder);
}

} // namespace

TNewProjectForm::TNewProjectForm(QWidget* owner, std::string inputFolder, std::string outputFolder)
    : QDialog(owner), InputFolder(std::move(inputFolder)), OutputFolder(std::move(outputFolder)) {
    setWindowTitle(QStringLiteral("New Project"));
    UseDialogFont(this);

    const DialogFrame frame = BuildDialogFrame(
        this, 101, "ButtonOk", "OK|Search for files in input folder", "ButtonCancel");
    const FolderRow input = AddFolderRow(frame.GroupBox, 16, "&Input folder", "EditInputDir",
                                         InputFolder, "Path to folder with original files",
                                         "BrowseSourceDir", "Browse|Browse for input folder");
    EditInputDir = input.Edit;
    connect(input.Browse, &QPushButton::clicked, this, &TNewProjectForm::BrowseInputDirClick);
    const FolderRow output = AddFolderRow(frame.GroupBox, 56, "&Output folder", "EditOutputDir",
                                          OutputFolder, "Path to folder with project files",
                                          "BrowseUpdatedDir", "Browse|Browse for output folder");
    EditOutputDir = output.Edit;
    connect(output.Browse, &QPushButton::clicked, this, &TNewProjectForm::BrowseOutputDirClick);

    connect(frame.Ok, &QPushButton::clicked, this, &TNewProjectForm::OKClick);
    connect(frame.Cancel, &QPushButton::clicked, this, &TNewProjectForm::CancelClick);

    // Only the Browse buttons and OK and Cancel are in the chain; the edits are left out.
    SetTabOrder({input.Browse, output.Browse, frame.Ok, frame.Cancel});

    NoDefaultKeys(this);
    setFixedSize(496, 142);
    UseFixedDialogFlags(this);
}

void TNewProjectForm::BrowseInputDirClick() {
    BrowseInto(SSelectOriginalFolder, false, InputFolder, EditInputDir);
}

// The output picker keeps its button for making a folder: a project folder can be made here.
void TNewProjectForm::BrowseOutputDirClick() {
    BrowseInto(SSelectOutputFolder, true, OutputFolder, EditOutputDir);
}

void TNewProjectForm::BrowseInto(const char* title, bool allowNewFolder, std::string& folder,
                                 QLineEdit* edit) {
    DisabledWhile disabled(this);
    TBrowse4Folder picker(this);
    picker.Title = title;
    picker.ShowTitle = true;
    picker.InitialDir = folder;
    if (!allowNewFolder)
        picker.Options |= TBrowse4Folder::HideNewFolderButton;
    // Its return value is not checked because it is true on cancel too; the chosen folder alone
    // decides.
    picker.Execute();
    // Cancel or a folder that does not exist leaves folder and edit as they were.
    if (IsFolder(picker.SelectedFolder())) {
        folder = IncludeTrailingPathDelimiter(picker.SelectedFolder());
        edit->setText(QString::fromUtf8(folder));
    }
}

void TNewProjectForm::OKClick() {
    // A missing folder closes the dialog as Rejected, the same result as Cancel, so the caller
    // cannot tell the two apart.
    done(IsFolder(InputFolder) && IsFolder(OutputFolder) ? QDialog::Accepted : QDialog::Rejected);
}

void TNewProjectForm::CancelClick() {
    done(QDialog::Rejected);
}

} // namespace korvane
