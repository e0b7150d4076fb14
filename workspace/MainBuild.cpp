// The build command of the main window: New and Add Files.
#include "workspace/Main.h"

#include "dialogs/AddFiles.h"
#include "dialogs/Browse4Folder.h"
#include "dialogs/Modal.h"
#include "dialogs/NewProject.h"
#include "dialogs/Progress.h"
#include "model/DeleteEntries.h"
#include "model/FileUtils.h"
#include "model/PatchList.h"
#include "workers/BuildArchive.h"
#include "workers/ScanDirThread.h"
#include "workspace/ErrorReport.h"
#include "workspace/ProgressScope.h"

#include <filesystem>
#include <utility>

namespace korvane {

namespace {

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    return std::filesystem::equivalent(a, b, error);
}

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
    if (!FProject) {
        auto* form = new TNewProjectForm(this, FInputDir, FOutputDir);
        if (ExecModal(form) != QDialog::Accepted)
            return;
        FInputDir = IncludeTrailingPathDelimiter(form->InputFolder);
        FOutputDir = IncludeTrailingPathDelimiter(form->OutputFolder);
    } else {
        const std::string folder = !FDroppedFolder.empty()
                                       ? std::exchange(FDroppedFolder, std::string())
                                       : PickFolder(SSelectAddFolder, FInputDir);
        if (folder.empty())
            return;
        FInputDir = folder;
    }

    auto scanMap = NewItemMap<TFileItem>();
    ScanFolder(*scanMap);
    if (scanMap->Count() == 0)
        return;

    if (ExecModal(new TAddFilesForm(this, *scanMap, FProject.get())) != QDialog::Accepted ||
        scanMap->Count() == 0)
        return;

    auto newMap = NewItemMap<TPatchItem>();
    BuildArchives(*scanMap, *newMap);
    scanMap.reset();

    if (newMap->Count() == 0) {
        ReportLeftOut();
        return;
    }
    MergeIntoProject(*newMap);
    newMap.reset();
    try {
        SavePatchList(FOutputDir, *FProject);
    } catch (...) {
        // The merge destroyed the items that were replaced: no row may keep pointing there.
        ListRefreshExecute();
        ReportLeftOut();
        throw;
    }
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
    box->SetInfo(QString::fromStdString(FormatText("Scanning folder: %s ...", FInputDir)));
    ShowBusy(box);

    TScanDirThread scan(FInputDir, "*", true, scanMap,
                        BindProgress(box, &TProgressBox::OnFileProgress));
    scan.WaitForCompletion();
    for (const TScanSkip& skip : scan.Skipped)
        FLeftOut.push_back(skip);
}

void TMainForm::MergeIntoProject(tStringHash<TPatchItem>& newMap) {
    if (!FProject)
        FProject = NewItemMap<TPatchItem>();
    auto it = newMap.GetIterator();
    while (TPatchItem* item = it->CurrentObject()) {
        const std::string key = it->CurrentKey();
        if (FProject->Exists(key)) {
            TPatchItem* previous = FProject->Get(key);
            // Names that differ only in letter case are one entry, but two files on this
            // file system: the old archive would stay behind, listed nowhere.
            if (previous->FileName != item->FileName &&
                !SameFile(FOutputDir + NativeName(previous->FileName),
                          FOutputDir + NativeName(item->FileName)))
                DeleteArchive(FOutputDir, *previous);
            delete previous;
        }
        FProject->Put(key, item);
        it->RemoveCurrent();
        it->Next();
    }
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
    for (const TScanSkip& skip : FLeftOut)
        details += skip.Path + ": " + skip.Reason + "\n";
    FLeftOut.clear();
    ShowWarningBox(this, text, details);
}

} // namespace korvane
