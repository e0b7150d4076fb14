// The commit of one change, step by step; the journal's format, its application, the record
// of archives built in place and the lock live in files of their own.

#include "model/ProjectCommit.h"

#include "model/DeleteEntries.h"
#include "model/FileUtils.h"
#include "model/FsTrace.h"
#include "model/PatchList.h"
#include "model/PlacedRecord.h"
#include "model/WholeNumber.h"

#include <cerrno>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unordered_map>

namespace korvane {

TProjectCommit::TProjectCommit(const TProjectLock& lock, const TCodePage& codePage)
    : FFolder(lock.Folder()), FCodePage(codePage) {
    if (lock.Mode() != TLockMode::Exclusive)
        throw Exception("A project changes only under its exclusive lock");
    if (IsWriteProtected(FFolder))
        throw EFCreateError(CannotCreateMessage(FFolder + PatchListName, errno));
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
        const uint32_t high = random();
        const std::string name =
            StagingPrefix + Hex8(high, TLetterCase::Lower) + Hex8(random(), TLetterCase::Lower);
        if (::mkdir((FFolder + name).c_str(), 0777) == 0) {
            FStaging = name;
            TraceFs(TFsStep::MakeFolder, FFolder + name);
            break;
        }
        if (errno != EEXIST || attempt == 100)
            throw EFCreateError(CannotCreateMessage(FFolder + name, errno));
    }
}

TProjectCommit::~TProjectCommit() {
    if (FDone)
        return;
    try {
        UndoPlaced(FFolder, FStaging);
    } catch (const Exception&) {
        return; // the staging folder stays with its record: the next run removes them
    }
    std::error_code error;
    std::filesystem::remove_all(FFolder + FStaging, error);
    // Folders the builds made for archives that never came.
    std::vector<std::string> finals;
    for (const auto& [staged, name] : FMoves)
        if (const std::string final = NativeName(name); InsideProject(FFolder, final))
            finals.push_back(final);
    RemoveEmptyFolders(FFolder, finals);
}

std::string TProjectCommit::NewStagingPath() {
    return FFolder + FStaging + "/" + std::to_string(FNext.fetch_add(1));
}

void TProjectCommit::PlaceNew(const std::vector<std::string>& archiveNames) {
    if (!FPlacedNames.empty() || FNext.load() != 0)
        throw Exception("Archives are placed once, before any is built");
    // Nothing stands where nothing is: a folder that is missing is looked at once, not each
    // name in it (a new project has no folder yet).
    const auto absent = [this](const std::string& relative) {
        struct stat st {};
        return ::lstat((FFolder + relative).c_str(), &st) != 0 && errno == ENOENT;
    };
    std::unordered_map<std::string, bool> missingFolders{{"", false}};
    const std::function<bool(const std::string&)> folderMissing = [&](const std::string& folder) {
        if (const auto known = missingFolders.find(folder); known != missingFolders.end())
            return known->second;
        const bool missing = folderMissing(ExtractFileDir(folder)) || absent(folder);
        return missingFolders[folder] = missing;
    };
    for (const auto& name : archiveNames) {
        std::string relative = NativeName(name);
        if (InsideProject(FFolder, relative) &&
            (folderMissing(ExtractFileDir(relative)) || absent(relative)) &&
            FPlaced.insert(std::move(relative)).second)
            FPlacedNames.push_back(name);
    }
    if (FPlacedNames.empty())
        return;
    // Durable, name and all, before the first archive it names is written.
    RecordPlaced(FFolder, FStaging, FPlacedNames);
}

std::string TProjectCommit::PathFor(const std::string& archiveName) {
    std::string relative = NativeName(archiveName);
    return FPlaced.count(relative) ? FFolder + relative : NewStagingPath();
}

void TProjectCommit::AddArchive(const std::string& stagingPath, const std::string& archiveName) {
    std::lock_guard lock(FMutex);
    FMoves.emplace_back(stagingPath.substr(FFolder.size()), archiveName);
}

void TProjectCommit::DeleteArchive(const std::string& archiveName) {
    std::lock_guard lock(FMutex);
    FDeletions.push_back(archiveName);
}

bool TProjectCommit::Commit(const tStringHash<TPatchItem>& project) {
    if (FDone)
        throw Exception("A change is committed once");
    CheckIndex();
    TPlan plan = PlanMoves();
    StageIndex(plan, project);
    FlushStaged(plan);
    // The project folder itself must take the journal and the renames.
    if (IsWriteProtected(FFolder))
        throw EFCreateError(CannotCreateMessage(FFolder + PatchListName, errno));
    if (Cancelled && Cancelled())
        return false;

    // Written whole or not at all as far as the next run can tell (it ends with a mark), and
    // everything it names is durable by now: the staging folder's own name was flushed when
    // it was made, its files and names just above.
    const std::string journalPath = FFolder + JournalName;
    WriteNewFile(journalPath, EncodeJournal(plan.Journal), journalPath, 0);
    if (AfterJournal)
        AfterJournal();
    // The point of no return: from here on the next run completes what this one started.
    FDone = true;
    FlushFolder(FFolder);
    ApplyJournal(FFolder, plan.Journal, true);
    return true;
}

void TProjectCommit::CheckIndex() const {
    const std::string index = FFolder + PatchListName;
    // A write-protected index stays as it is, though the folder would let us replace it.
    if (IsWriteProtected(index))
        throw EFCreateError(CannotCreateMessage(index, errno));
    if (DirectoryExists(index))
        throw EFCreateError(CannotCreateMessage(index, EISDIR));
}

TProjectCommit::TPlan TProjectCommit::PlanMoves() {
    TPlan plan;
    plan.Journal.Staging = FStaging;
    std::set<std::string> targets;
    // Target folders that hold nothing but files: no name in them is a folder.
    std::set<std::string> onlyFiles;
    // A file placed but not taken (its build failed) would be listed nowhere; so would an
    // empty folder made for it. (First: a folder this empties may be one a move needs.)
    if (!FPlacedNames.empty()) {
        std::set<std::string> taken;
        for (const auto& [from, name] : FMoves)
            taken.insert(NativeName(name));
        for (const auto& name : FPlacedNames)
            if (!taken.count(NativeName(name)))
                if (std::string dir = DeleteArchiveFile(FFolder, name); !dir.empty())
                    plan.PlacedIn.insert(WithoutSlash(std::move(dir)));
    }
    for (const auto& [from, name] : FMoves) {
        const std::string final = NativeName(name);
        const std::string to = FFolder + final;
        if (!InsideProject(FFolder, final))
            throw EFCreateError(CannotCreateMessage(to, EACCES));
        // Everything a move needs is there before the point of no return.
        const std::string dir = ExtractFileDir(to);
        if (!plan.Folders.count(dir)) {
            if (!DirectoryExists(dir)) {
                if (!MakeFolders(dir))
                    throw EFCreateError(CannotCreateMessage(to, errno));
                onlyFiles.clear(); // a folder made may stand in one listed before
            }
            plan.Folders.insert(dir);
            if (HoldsOnlyFiles(dir))
                onlyFiles.insert(dir);
        }
        if (!onlyFiles.count(dir) && DirectoryExists(to))
            throw EFCreateError(CannotCreateMessage(to, EISDIR));
        if (from == final && FPlaced.count(final))
            plan.PlacedIn.insert(WithoutSlash(dir)); // in place already: nothing to move
        else
            plan.Journal.Moves.emplace_back(from, final);
        targets.insert(final);
        plan.Staged.push_back(FFolder + from);
        plan.Shown.push_back(to);
    }
    for (const auto& name : FDeletions)
        if (!targets.count(NativeName(name)))
            plan.Journal.Deletions.push_back(name);
    return plan;
}

void TProjectCommit::StageIndex(TPlan& plan, const tStringHash<TPatchItem>& project) {
    const std::string index = FFolder + PatchListName;
    struct stat old {};
    const mode_t mode = ::stat(index.c_str(), &old) == 0 && S_ISREG(old.st_mode)
                            ? static_cast<mode_t>(old.st_mode & 07777)
                            : 0;
    plan.Journal.Index = FStaging + "/index";
    const std::string bytes = FormatPatchList(project, FCodePage);
    plan.Journal.IndexId = IndexId(bytes);
    WriteNewFile(FFolder + plan.Journal.Index, bytes, index, mode);
}

void TProjectCommit::FlushStaged(const TPlan& plan) {
    if (FlushFiles(FFolder, plan.Staged, plan.Shown))
        return; // the syncfs of many files took the folders' names too
    FlushFolder(FFolder + FStaging);
    // The journal names the staging folder and the folders the archives go to: their own
    // names are made durable before it, or a rename could later land in a folder a power
    // cut took away.
    std::set<std::string> holders{WithoutSlash(FFolder)};
    for (const auto& dir : plan.Folders)
        AddWithParents(holders, FFolder, ExtractFileDir(WithoutSlash(dir)));
    for (const auto& dir : plan.PlacedIn)
        AddWithParents(holders, FFolder, dir);
    FlushFolders(FFolder, holders);
}
} // namespace korvane
