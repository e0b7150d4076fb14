// The build command of the main window: New and Add Files.
#include "workspace/Main.h"

#include "dialogs/AddFiles.h"
#include "dialogs/Browse4Folder.h"
#include "dialogs/Modal.h"
#include "dialogs/NewProject.h"
#include "dialogs/Progress.h"
#include "dialogs/settings/PatcherOptions.h"
#include "model/Exception.h"
#include "model/FileIo.h"
#include "model/FileUtils.h"
#include "model/MergeEntries.h"
#include "model/PatchList.h"
#include "model/ProjectCommit.h"
#include "model/ProjectSession.h"
#include "workers/ArchiveFormat.h"
#include "workers/BuildArchive.h"
#include "workers/BuildEnding.h"
#include "workers/ScanDirThread.h"
#include "workspace/ErrorReport.h"
#include "workspace/OpenProject.h"
#include "workspace/ProgressScope.h"

#include <QStatusBar>
#include <QTreeWidget>

#include <cerrno>
#include <utility>

namespace korvane {

namespace {

std::string FormatText(const char* pattern, const std::string& value) {
    std::string text = pattern;
    text.replace(text.find("%s"), 2, value);
    return text;
}

} // namespace

void TMainForm::EditAddFilesExecute() {
    FileNewExecute();
}

void TMainForm::FileNewExecute() {
    FLeftOut.clear();
    const bool creating = !FOpen->IsOpen();
    if (creating) {
        auto* form = new TNewProjectForm(this, FInputDir, FOutputDir);
        if (ExecModal(form) != QDialog::Accepted)
            return;
        FInputDir = IncludeTrailingPathDelimiter(form->InputFolder);
        FOutputDir = IncludeTrailingPathDelimiter(form->OutputFolder);
        FOpen->SetCodePage(PatcherOptions().CodePage()); // a new project takes the Options'
    } else {
        const std::string folder = !FDroppedFolder.empty()
                                       ? std::exchange(FDroppedFolder, std::string())
                                       : PickFolder(SSelectAddFolder, FInputDir);
        if (folder.empty())
            return;
        FInputDir = folder;
    }

    // One writer at a time, from the first look at the project to its commit.
    ForceDirectories(FOutputDir);
    const auto session = OpenSession(TLockMode::Exclusive, FOpen->CodePage());
    if (!session)
        return;
    FOpen->ReloadIfChanged(*session);
    // A project that cannot be written is said before the scan and the choice of files.
    if (const std::string index = FOutputDir + PatchListName; IsWriteProtected(index))
        throw EFCreateError(CannotCreateMessage(index, errno));
    // Refuses a write-protected folder.
    TProjectCommit commit(session->Lock(), session->CodePage());
    ItemMapPtr<TPatchItem> replaced;
    if (creating && session->HasIndex()) {
        replaced = session->ReadReplaced();
        if (!AskYesNo(this, "The folder \"" + FOutputDir + "\" already holds a project with " +
                                std::to_string(replaced->Count()) + " entries. Replace it?"))
            return;
    }

    auto scanMap = NewItemMap<TFileItem>();
    ScanFolder(*scanMap);
    if (FCloseWhenDone)
        return; // closed during the scan: nothing more to ask
    if (scanMap->Count() == 0) {
        ReportLeftOut(); // an input with nothing usable still says what it left out
        return;
    }

    const std::set<std::string> unchanged = FindUnchanged(*scanMap);
    if (FCloseWhenDone)
        return;
    if (ExecModal(new TAddFilesForm(this, *scanMap, FOpen->Entries(), &unchanged)) !=
            QDialog::Accepted ||
        scanMap->Count() == 0)
        return;

    auto newMap = NewItemMap<TPatchItem>();
    BuildArchives(*scanMap, *newMap, commit);
    scanMap.reset();
    if (FBuildCancelled) {
        FLeftOut.clear(); // the user stopped it: nothing to report, nothing changes
        StatusBar->showMessage(QStringLiteral("Cancelled; the project is unchanged."));
        return;
    }

    if (newMap->Count() == 0) {
        ReportLeftOut();
        return;
    }
    // The window's project changes only once the commit went through.
    ItemMapPtr<TPatchItem> next =
        FOpen->IsOpen() ? CopyProject(*FOpen->Entries()) : NewItemMap<TPatchItem>();
    MergeBuilt(*next, *newMap, replaced.get(), FOutputDir, commit);
    newMap.reset();
    if (const TCommitOutcome outcome = CommitChange(commit, *next);
        outcome.State == TCommitState::Failed) {
        ReportLeftOut();
        throw Exception(outcome.Message);
    }
    SetProject(std::move(next));
    ReportLeftOut();
}

void TMainForm::ShowBusy(TProgressBox* box) {
    FBusyBox = box;
    setEnabled(false);
    box->setEnabled(true); // a disabled owner disables its windows too
    box->show();
    box->activateWindow();
    box->setFocus();
    box->Busy = true;
    if (ProgressWatch)
        ProgressWatch(box);
}

void TMainForm::ScanFolder(tStringHash<TFileItem>& scanMap) {
    auto* box = new TProgressBox(this);
    ProgressScope closing(*this, box);
    box->Folder = FInputDir;
    box->SetInfo(QString::fromStdString(FormatText("Scanning folder: %s ...", FInputDir)));
    ShowBusy(box);

    TScanDirThread scan(FInputDir, "*", true, scanMap,
                        BindProgress(box, &TProgressBox::OnFileProgress), {}, FOutputDir,
                        TCodePage(FOpen->CodePage()));
    scan.WaitForCompletion();
    for (const TLeftOut& skip : scan.Skipped)
        FLeftOut.push_back(skip);
}

void TMainForm::ReportLeftOut() {
    if (FLeftOut.empty())
        return;
    // The box stays small whatever the count: the names go to its scrolling details.
    const size_t count = FLeftOut.size();
    const std::string text = count == 1
                                 ? "1 file was left out of the project."
                                 : std::to_string(count) + " files were left out of the project.";
    std::string details;
    for (const TLeftOut& skip : FLeftOut)
        details += skip.Path + ": " + skip.Reason + "\n";
    FLeftOut.clear();
    ShowWarningBox(this, text, details);
}

} // namespace korvane
