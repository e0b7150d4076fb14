// The build command of the main window: New and Add Files.
#include "workspace/Main.h"

#include "dialogs/AddFiles.h"
#include "dialogs/Browse4Folder.h"
#include "dialogs/Modal.h"
#include "dialogs/NewProject.h"
#include "dialogs/Progress.h"
#include "model/Exception.h"
#include "model/FileIo.h"
#include "model/FileUtils.h"
#include "model/MergeEntries.h"
#include "model/PatchList.h"
#include "model/ProjectCommit.h"
#include "workers/ArchiveFormat.h"
#include "workers/BuildArchive.h"
#include "workers/ScanDirThread.h"
#include "workspace/ErrorReport.h"

#include <QTreeWidget>

namespace korvane {

namespace {

// Every build compresses with this preset, whatever level the Options dialog stores.
constexpr int BuildLevel = DefaultLevel;

std::string FormatText(const char* pattern, const std::string& value) {
    std::string text = pattern;
    text.replace(text.find("%s"), 2, value);
    return text;
}

// Runs the closing steps of a progress window however the scope is left.
class ProgressScope {
public:
    ProgressScope(TMainForm& form, TProgressBox* box) : FForm(form), FBox(box) {}
    ~ProgressScope() {
        FForm.setEnabled(true);
        if (FBox) {
            FBox->Busy = false;
            FBox->CloseBox();
        }
    }
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

private:
    TMainForm& FForm;
    QPointer<TProgressBox> FBox;
};

} // namespace

void TMainForm::EditAddFilesExecute() {
    FileNewExecute();
}

void TMainForm::FileNewExecute() {
    FLeftOut.clear();
    const bool creating = !FProject;
    if (creating) {
        auto* form = new TNewProjectForm(this, FInputDir, FOutputDir);
        if (ExecModal(form) != QDialog::Accepted)
            return;
        FInputDir = IncludeTrailingPathDelimiter(form->InputFolder);
        FOutputDir = IncludeTrailingPathDelimiter(form->OutputFolder);
    } else {
        const std::string folder = PickFolder(SSelectAddFolder, FInputDir);
        if (folder.empty())
            return;
        FInputDir = folder;
    }

    // One writer at a time, from the first look at the project to its commit.
    ForceDirectories(FOutputDir);
    const TProjectLock lock(FOutputDir, TLockMode::Exclusive, false);
    ItemMapPtr<TPatchItem> replaced;
    if (creating && FileExists(FOutputDir + PatchListName)) {
        replaced = NewItemMap<TPatchItem>();
        try {
            LoadPatchList(FOutputDir, *replaced);
        } catch (const Exception&) {
            replaced->FreeAll(); // unreadable: replaced, but its archives are not known
        }
        if (!AskYesNo(this, "The folder \"" + FOutputDir + "\" already holds a project with " +
                                std::to_string(replaced->Count()) + " entries. Replace it?"))
            return;
    }

    auto scanMap = NewItemMap<TFileItem>();
    ScanFolder(*scanMap);
    if (scanMap->Count() == 0)
        return;

    if (ExecModal(new TAddFilesForm(this, *scanMap)) != QDialog::Accepted || scanMap->Count() == 0)
        return;

    TProjectCommit commit(lock);
    auto newMap = NewItemMap<TPatchItem>();
    BuildArchives(*scanMap, *newMap, commit);
    scanMap.reset();

    if (newMap->Count() == 0) {
        ReportLeftOut();
        return;
    }
    // The window's project changes only once the commit went through.
    ItemMapPtr<TPatchItem> next = MergeIntoProject(*newMap, commit);
    newMap.reset();
    if (replaced)
        for (const auto& name : ArchivesLeftBehind(*replaced, *next, FOutputDir))
            commit.DeleteArchive(name);
    try {
        commit.Commit(*next);
    } catch (...) {
        ReportLeftOut();
        throw;
    }
    ListView->clear(); // no row may outlive its item
    FProject = std::move(next);
    ListRefreshExecute();
    ReportLeftOut();
}

void TMainForm::ShowBusy(TProgressBox* box) {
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
    box->SetInfo(QString::fromStdString(FormatText("Scaning folder: %s ...", FInputDir)));
    ShowBusy(box);

    TScanDirThread scan(FInputDir, "*", true, scanMap,
                        BindProgress(box, &TProgressBox::OnFileProgress));
    scan.WaitForCompletion();
    for (const TScanSkip& skip : scan.Skipped)
        FLeftOut.push_back(skip);
}

void TMainForm::BuildArchives(tStringHash<TFileItem>& scanMap, tStringHash<TPatchItem>& newMap,
                              TProjectCommit& commit) {
    auto* box = new TProgressBox(this);
    ProgressScope closing(*this, box);
    ShowBusy(box);

    TBuildHooks hooks;
    hooks.SetInfo = [box](const std::string& text) { box->SetInfo(QString::fromStdString(text)); };
    hooks.OnProgress = BindProgress(box, &TProgressBox::OnFileProgress);

    for (auto it = scanMap.GetIterator(); TFileItem* file = it->CurrentObject(); it->Next()) {
        const std::string staged = commit.NewStagingPath();
        TBuildResult result = BuildArchive(FInputDir, FOutputDir, *file, BuildLevel, staged, hooks);
        if (result.ProjectWriteFailed)
            throw EWriteError(result.Failure); // a full disk: the project stays as it was
        switch (result.State) {
        case TBuildResult::Status::Built:
            commit.AddArchive(staged, result.Item->FileName);
            [[fallthrough]];
        case TBuildResult::Status::Reused: {
            const std::string key = result.Item->Original().FileName;
            newMap.Put(key, result.Item.release());
            break;
        }
        case TBuildResult::Status::SourceMissing:
            break; // removed since the scan: nothing to build, nothing to say
        case TBuildResult::Status::Failed:
            FLeftOut.push_back({FInputDir + NativeName(file->FileName), result.Failure});
            break;
        }
    }
}

ItemMapPtr<TPatchItem> TMainForm::MergeIntoProject(tStringHash<TPatchItem>& newMap,
                                                   TProjectCommit& commit) {
    auto next = FProject ? CopyProject(*FProject) : NewItemMap<TPatchItem>();
    for (const auto& name : MergeEntries(*next, newMap, FOutputDir))
        commit.DeleteArchive(name);
    return next;
}

void TMainForm::ReportLeftOut() {
    if (FLeftOut.empty())
        return;
    // A box taller than the screen helps nobody: name the first ones and count the rest.
    constexpr size_t shown = 30;
    std::string text = "These files were left out of the project:\n";
    for (size_t i = 0; i < FLeftOut.size() && i < shown; ++i)
        text += "\n" + FLeftOut[i].Path + ": " + FLeftOut[i].Reason;
    if (FLeftOut.size() > shown)
        text += "\n... and " + std::to_string(FLeftOut.size() - shown) + " more";
    FLeftOut.clear();
    ShowWarningBox(this, text);
}

} // namespace korvane
