#include "dialogs/NewProject.h"

#include "dialogs/Browse4Folder.h"
#include "dialogs/StatusHints.h"
#include "model/FileUtils.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <utility>

namespace korvane {

namespace {

QLineEdit* FolderEdit(QWidget* parent, const std::string& folder, const char* hint) {
    auto* edit = new QLineEdit(QString::fromUtf8(folder), parent);
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::ClickFocus); // skipped by Tab
    SetHint(edit, hint);
    return edit;
}

// The dialog takes no input while the picker is open.
class DisabledWhile {
public:
    explicit DisabledWhile(QWidget* widget) : FWidget(widget) { FWidget->setEnabled(false); }
    ~DisabledWhile() { FWidget->setEnabled(true); }
    DisabledWhile(const DisabledWhile&) = delete;
    DisabledWhile& operator=(const DisabledWhile&) = delete;

private:
    QWidget* FWidget;
};

bool IsFolder(const std::string& folder) {
    return !folder.empty() && DirectoryExists(folder);
}

} // namespace

TNewProjectForm::TNewProjectForm(QWidget* owner, std::string inputFolder, std::string outputFolder)
    : QDialog(owner), InputFolder(std::move(inputFolder)), OutputFolder(std::move(outputFolder)) {
    setWindowTitle(QStringLiteral("New Project"));
    UseDialogFont(this);

    const DialogFrame frame = BuildDialogFrame(
        this, 101, "ButtonOk", "OK|Search for files in input folder", "ButtonCancel");
    QGroupBox* groupBox = frame.GroupBox;
    auto* label1 = new QLabel(QStringLiteral("Input folder"), groupBox);
    label1->move(16, 16);
    EditInputDir = FolderEdit(groupBox, InputFolder, "Path to folder with original files");
    EditInputDir->setObjectName(QStringLiteral("EditInputDir"));
    EditInputDir->setGeometry(16, 32, 265, 21);
    auto* browseInput = new QPushButton(QStringLiteral("Browse"), groupBox);
    browseInput->setObjectName(QStringLiteral("BrowseSourceDir"));
    browseInput->setGeometry(298, 32, 75, 21);
    SetHint(browseInput, "Browse|Browse for input folder");
    connect(browseInput, &QPushButton::clicked, this, &TNewProjectForm::BrowseInputDirClick);

    auto* label2 = new QLabel(QStringLiteral("Output folder"), groupBox);
    label2->move(16, 56);
    EditOutputDir = FolderEdit(groupBox, OutputFolder, "Path to folder with project files");
    EditOutputDir->setObjectName(QStringLiteral("EditOutputDir"));
    EditOutputDir->setGeometry(16, 72, 265, 21);
    auto* browseOutput = new QPushButton(QStringLiteral("Browse"), groupBox);
    browseOutput->setObjectName(QStringLiteral("BrowseUpdatedDir"));
    browseOutput->setGeometry(298, 72, 75, 21);
    SetHint(browseOutput, "Browse|Browse for output folder");
    connect(browseOutput, &QPushButton::clicked, this, &TNewProjectForm::BrowseOutputDirClick);

    connect(frame.Ok, &QPushButton::clicked, this, &TNewProjectForm::OKClick);
    connect(frame.Cancel, &QPushButton::clicked, this, &TNewProjectForm::CancelClick);

    NoDefaultKeys(this);
    setFixedSize(496, 142);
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
    picker.Execute();
    if (IsFolder(picker.SelectedFolder())) {
        folder = IncludeTrailingPathDelimiter(picker.SelectedFolder());
        edit->setText(QString::fromUtf8(folder));
    }
}

void TNewProjectForm::OKClick() {
    done(IsFolder(InputFolder) && IsFolder(OutputFolder) ? QDialog::Accepted : QDialog::Rejected);
}

void TNewProjectForm::CancelClick() {
    done(QDialog::Rejected);
}

} // namespace korvane
