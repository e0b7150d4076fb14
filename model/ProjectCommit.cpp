#include "model/ProjectCommit.h"

#include "model/DeleteEntries.h"
#include "model/FileUtils.h"
#include "model/FsTrace.h"
#include "model/PatchList.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <zlib.h>

namespace korvane {

namespace {

constexpr std::string_view JournalMagic{"KORVANE-JOURNAL-1\0", 18};
constexpr std::string_view JournalEnd{"E\0", 2};
// Up to this many files are flushed one by one; more are flushed with one syncfs.
constexpr size_t SyncOneByOne = 32;

struct TJournal {
    std::vector<std::pair<std::string, std::string>> Moves; // staged, final ('/' names)
    std::string Index;                                      // staged new index
    std::string IndexId;                                    // "<size>:<CRC-32>" of its bytes
    std::vector<std::string> Deletions;                     // archive names
    std::string Staging;                                    // the staging folder to remove
};

// What tells the new index from the old one when the staged copy is no longer there.
std::string IndexId(std::string_view bytes) {
    const auto crc =
        ::crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    return std::to_string(bytes.size()) + ":" + std::to_string(crc);
}

void AppendField(std::string& out, std::string_view field) {
    out.append(field);
    out.push_back('\0');
}

std::string EncodeJournal(const TJournal& journal) {
    std::string out(JournalMagic);
    AppendField(out, "S");
    AppendField(out, journal.Staging);
    for (const auto& [staged, final] : journal.Moves) {
        AppendField(out, "M");
        AppendField(out, staged);
        AppendField(out, final);
    }
    AppendField(out, "I");
    AppendField(out, journal.Index);
    AppendField(out, "C");
    AppendField(out, journal.IndexId);
    for (const auto& name : journal.Deletions) {
        AppendField(out, "D");
        AppendField(out, name);
    }
    out.append(JournalEnd);
    return out;
}

// The NUL-ended fields of a file that starts with magic and ends with the end mark; nothing
// for one that is not whole: it was cut before it was flushed, so before anything it names
// was done.
std::optional<std::vector<std::string_view>> DecodeFields(std::string_view text,
                                                          std::string_view magic) {
    if (text.size() < magic.size() + JournalEnd.size() || text.substr(0, magic.size()) != magic ||
        text.substr(text.size() - JournalEnd.size()) != JournalEnd)
        return std::nullopt;
    text.remove_prefix(magic.size());
    text.remove_suffix(JournalEnd.size());
    std::vector<std::string_view> fields;
    while (!text.empty()) {
        const size_t end = text.find('\0');
        if (end == std::string_view::npos)
            return std::nullopt;
        fields.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    return fields;
}

// Nothing for a journal that is not whole: it was stopped while being written, before the
// point of no return, so nothing was changed after it.
std::optional<TJournal> DecodeJournal(std::string_view text) {
    const auto decoded = DecodeFields(text, JournalMagic);
    if (!decoded)
        return std::nullopt;
    const std::vector<std::string_view>& fields = *decoded;
    TJournal journal;
    for (size_t i = 0; i < fields.size();) {
        const std::string_view tag = fields[i++];
        const size_t needed = tag == "M" ? 2 : 1;
        if (i + needed > fields.size())
            return std::nullopt;
        if (tag == "S")
            journal.Staging = fields[i];
        else if (tag == "M")
            journal.Moves.emplace_back(fields[i], fields[i + 1]);
        else if (tag == "I")
            journal.Index = fields[i];
        else if (tag == "C")
            journal.IndexId = fields[i];
        else if (tag == "D")
            journal.Deletions.emplace_back(fields[i]);
        else
            return std::nullopt;
        i += needed;
    }
    return journal;
}

// The archives a change writes in place (see TProjectCommit::PlaceNew), in its staging folder.
constexpr std::string_view PlacedMagic{"KORVANE-PLACED-1\0", 17};
constexpr const char* PlacedRecord = "placed";

// The archive names of a record, as the change gave them.
std::string EncodePlaced(const std::vector<std::string>& names) {
    std::string out(PlacedMagic);
    for (const auto& name : names)
        AppendField(out, name);
    out.append(JournalEnd);
    return out;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

void WriteNewFile(const std::string& path, std::string_view bytes, const std::string& shownName,
                  mode_t mode) {
    TFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.Valid())
        throw EFCreateError(CannotCreateMessage(shownName, errno));
    if (mode != 0)
        ::fchmod(fd.Get(), mode);
    try {
        WriteAll(fd.Get(), bytes, shownName);
        if (::fsync(fd.Get()) != 0 || !fd.Close())
            throw EWriteError(CannotWriteMessage(shownName, errno));
    } catch (const Exception&) {
        ::unlink(path.c_str()); // not whole: no one may take it for the file
        throw;
    }
    TraceFs(TFsStep::CreateFile, path, {}, bytes);
    TraceFs(TFsStep::FlushFile, path);
}

void SyncAll(const std::string& folder) {
    SyncFileSystem(folder);
    TraceFs(TFsStep::FlushAll, folder);
}

void Sync(const std::string& folder) {
    if (!SyncFolder(folder))
        throw EWriteError(CannotWriteMessage(folder, errno));
    TraceFs(TFsStep::FlushFolder, folder);
}

// Flushes files (or, when there are many, their whole file system at once). True when that
// took everything, their folders' names too.
bool FlushFiles(const std::string& folder, const std::vector<std::string>& paths,
                const std::vector<std::string>& shownNames) {
    if (paths.size() > SyncOneByOne) {
        SyncAll(folder);
        return true;
    }
    for (size_t i = 0; i < paths.size(); ++i) {
        const TFd fd(::open(paths[i].c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd.Valid() || ::fsync(fd.Get()) != 0)
            throw EWriteError(CannotWriteMessage(shownNames[i], errno));
        TraceFs(TFsStep::FlushFile, paths[i]);
    }
    return false;
}

std::string WithoutSlash(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// Flushes the names of folders that are still there: one by one, or with one syncfs when
// there are many. A folder a stopped run removed is not there to flush.
void SyncFolders(const std::string& project, const std::set<std::string>& folders) {
    if (folders.size() > SyncOneByOne) {
        SyncAll(project);
        return;
    }
    for (const auto& folder : folders) {
        if (SyncFolder(folder))
            TraceFs(TFsStep::FlushFolder, folder);
        else if (errno != ENOENT)
            throw EWriteError(CannotWriteMessage(folder, errno));
    }
}

// The folder and every folder above it up to the project folder: a folder made for the
// change is durable only once the one holding it is flushed.
void AddWithParents(std::set<std::string>& folders, const std::string& project,
                    std::string folder) {
    const std::string top = WithoutSlash(project);
    for (folder = WithoutSlash(std::move(folder)); folder.size() > top.size();
         folder = ExtractFileDir(folder))
        if (!folders.insert(folder).second)
            return; // its parents are in already
    folders.insert(top);
}

// Every missing level of dir, as ForceDirectories; false with errno set.
bool MakeFolders(const std::string& dir) {
    const std::string path = WithoutSlash(dir);
    if (DirectoryExists(path))
        return true;
    if (const std::string parent = ExtractFileDir(path);
        !parent.empty() && parent != path && !MakeFolders(parent))
        return false;
    if (::mkdir(path.c_str(), 0777) == 0) {
        TraceFs(TFsStep::MakeFolder, path);
        return true;
    }
    if (errno == EEXIST && DirectoryExists(path))
        return true;
    if (errno == EEXIST)
        errno = ENOTDIR; // a file stands where the folder must go
    return false;
}

bool Inside(const std::string& folder, const std::string& relative) {
    return !relative.empty() && IsInsideFolder(folder, folder + relative);
}

// Removes the folders a change made for its archives that are empty, deepest first, up to
// the project folder: what a change that did not happen leaves behind.
void RemoveEmptyFolders(const std::string& project, const std::vector<std::string>& finals) {
    std::set<std::string, std::greater<>> folders; // a folder before the one holding it
    for (const auto& final : finals)
        for (std::string dir = ExtractFileDir(final); !dir.empty(); dir = ExtractFileDir(dir))
            folders.insert(dir);
    for (const auto& dir : folders)
        if (RemoveDir(project + dir))
            TraceFs(TFsStep::RemoveFolder, project + dir);
}

// Removes what a change that did not happen wrote in place (its record in its staging
// folder), with the folders this empties, and flushes the removals before the record can go
// with the staging folder. A change that happened removes its record first, durably, so a
// record found is always one to undo.
void UndoPlaced(const std::string& folder, const std::string& staging) {
    const std::string path = folder + staging + "/" + PlacedRecord;
    std::string text;
    try {
        if (Exists(path))
            text = ReadRegularFile(path, TLinks::Refuse);
    } catch (const Exception&) {
    }
    const auto names = DecodeFields(text, PlacedMagic); // none when torn: nothing was placed
    if (!names)
        return;
    std::set<std::string> changed;
    for (const auto name : *names) // names that lead outside the project are refused there
        if (std::string dir = DeleteArchiveFile(folder, std::string(name)); !dir.empty())
            changed.insert(WithoutSlash(std::move(dir)));
    SyncFolders(folder, changed);
}

// The archives a change placed are its own once its journal is whole: their record goes
// before the journal does, durably, or a cut could leave it to undo a change that happened.
void DropPlacedRecord(const std::string& folder, const std::string& staging) {
    const std::string path = folder + staging + "/" + PlacedRecord;
    if (!Inside(folder, staging) || ::unlink(path.c_str()) != 0)
        return;
    TraceFs(TFsStep::Remove, path);
    Sync(folder + staging);
}

void RemoveStaging(const std::string& folder, const std::string& staging, bool undoPlaced) {
    if (!Inside(folder, staging))
        return;
    if (undoPlaced)
        UndoPlaced(folder, staging);
    const std::string path = folder + staging;
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(path.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (std::string_view name = entry->d_name; name != "." && name != "..")
                names.emplace_back(name);
        ::closedir(dir);
    }
    for (const auto& name : names) {
        std::error_code error;
        if (std::filesystem::remove_all(path + "/" + name, error) > 0)
            TraceFs(TFsStep::Remove, path + "/" + name);
    }
    if (RemoveDir(path))
        TraceFs(TFsStep::RemoveFolder, path);
}

// True when the project's index is the one the journal brings: it was renamed into place by
// a run that stopped afterwards.
bool IndexIsNew(const std::string& folder, const TJournal& journal) {
    if (journal.IndexId.empty())
        return false; // cannot tell: deleting nothing is the side that loses nothing
    try {
        return IndexId(ReadRegularFile(folder + PatchListName, TLinks::Refuse)) == journal.IndexId;
    } catch (const Exception&) {
        return false;
    }
}

// Applies a journal; every step can run again after a stop, so a journal is completed
// however often the runs that complete it are stopped. checked: the journal is the one this
// process just wrote, whose names and folders it has checked and made. Everything the change
// did is flushed before the journal goes, so a power cut cannot leave the journal's removal
// without the change.
void ApplyJournal(const std::string& folder, const TJournal& journal, bool checked) {
    const std::string index = folder + PatchListName;
    const std::string stagedIndex = folder + journal.Index;
    const bool indexStaged = Inside(folder, journal.Index) && Exists(stagedIndex);
    if (!checked && !indexStaged && !IndexIsNew(folder, journal)) {
        // The staged index is gone and was never put in place: the change cannot be
        // completed, so it is undone. Nothing is moved or deleted.
        std::vector<std::string> finals;
        for (const auto& [staged, final] : journal.Moves)
            if (Inside(folder, final))
                finals.push_back(final);
        RemoveEmptyFolders(folder, finals);
        RemoveStaging(folder, journal.Staging, true);
        SyncAll(folder);
        if (::unlink((folder + JournalName).c_str()) == 0)
            TraceFs(TFsStep::Remove, folder + JournalName);
        Sync(folder);
        return;
    }

    std::set<std::string> changed;
    for (const auto& [staged, final] : journal.Moves) {
        const std::string from = folder + staged;
        const std::string to = folder + final;
        const std::string dir = ExtractFileDir(to);
        if (!checked) {
            if (!Inside(folder, staged) || !Inside(folder, final))
                continue;
            AddWithParents(changed, folder, dir); // moved before the stop, maybe not flushed
            if (!Exists(from))
                continue;
            MakeFolders(dir);
        }
        if (::rename(from.c_str(), to.c_str()) != 0)
            throw EFCreateError(CannotCreateMessage(to, errno));
        TraceFs(TFsStep::Rename, from, to);
        changed.insert(WithoutSlash(dir)); // the folders above were flushed before the journal
    }
    if (indexStaged) {
        if (::rename(stagedIndex.c_str(), index.c_str()) != 0)
            throw EFCreateError(CannotCreateMessage(index, errno));
        TraceFs(TFsStep::Rename, stagedIndex, index);
    }
    for (const auto& name : journal.Deletions)
        if (std::string dir = DeleteArchiveFile(folder, name); !dir.empty())
            changed.insert(WithoutSlash(std::move(dir)));
    changed.insert(WithoutSlash(folder));
    SyncFolders(folder, changed);
    // Only now may the staging folder go: had its removal outlived a power cut that undid a
    // rename out of it, that file would be lost. A staging folder the cut keeps is removed
    // by the next run.
    DropPlacedRecord(folder, journal.Staging);
    RemoveStaging(folder, journal.Staging, false);
    if (::unlink((folder + JournalName).c_str()) == 0)
        TraceFs(TFsStep::Remove, folder + JournalName);
    Sync(folder);
}

bool IsLeftoverName(std::string_view name) {
    if (name.rfind(StagingPrefix, 0) == 0)
        return true;
    // Temporary index files of a replacement that was stopped.
    return IsReplacementTemporary(name, PatchListName);
}

std::vector<std::string> Leftovers(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir))
        if (IsLeftoverName(entry->d_name) || std::string_view(entry->d_name) == JournalName)
            names.emplace_back(entry->d_name);
    ::closedir(dir);
    return names;
}

} // namespace

bool RecoverProject(const std::string& folder) {
    const std::vector<std::string> found = Leftovers(folder);
    if (found.empty())
        return false;
    const std::string journalPath = folder + JournalName;
    if (Exists(journalPath)) {
        if (const auto journal = DecodeJournal(ReadRegularFile(journalPath)))
            ApplyJournal(folder, *journal, false);
        else if (::unlink(journalPath.c_str()) == 0)
            TraceFs(TFsStep::Remove, journalPath);
    }
    for (const auto& name : found) {
        if (name == JournalName)
            continue;
        if (name.rfind(StagingPrefix, 0) == 0)
            UndoPlaced(folder, name); // its change did not happen: no whole journal names it
        std::error_code error;
        if (std::filesystem::remove_all(folder + name, error) > 0)
            TraceFs(TFsStep::Remove, folder + name);
    }
    if (SyncFolder(folder))
        TraceFs(TFsStep::FlushFolder, folder);
    return true;
}

TProjectLock::TProjectLock(std::string folder, TLockMode mode, bool wait)
    : FFolder(IncludeTrailingPathDelimiter(folder)), FMode(mode), FWait(wait) {
    FFd = TFd(::open(FFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!FFd.Valid())
        throw EFOpenError(CannotOpenMessage(FFolder, errno));
    Lock(mode);
    if (Leftovers(FFolder).empty())
        return;
    if (mode == TLockMode::Shared)
        Lock(TLockMode::Exclusive);
    RecoverProject(FFolder);
    if (mode == TLockMode::Shared)
        Lock(TLockMode::Shared);
}

void TProjectLock::Lock(TLockMode mode) {
    const int error = LockDescriptor(FFd.Get(), mode == TLockMode::Exclusive, FWait);
    if (error == EWOULDBLOCK)
        throw EProjectInUse("the project \"" + FFolder + "\" is in use by another run");
    if (error != 0)
        throw EFOpenError(CannotOpenMessage(FFolder, error));
}

TProjectCommit::TProjectCommit(const TProjectLock& lock, const TCodePage& codePage)
    : FFolder(lock.Folder()), FCodePage(codePage) {
    if (lock.Mode() != TLockMode::Exclusive)
        throw Exception("A project changes only under its exclusive lock");
    if (IsWriteProtected(FFolder))
        throw EFCreateError(CannotCreateMessage(FFolder + PatchListName, errno));
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
        char name[40];
        std::snprintf(name, sizeof name, "%s%08x%08x", StagingPrefix,
                      static_cast<unsigned>(random()), static_cast<unsigned>(random()));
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
        if (const std::string final = NativeName(name); Inside(FFolder, final))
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
        if (Inside(FFolder, relative) &&
            (folderMissing(ExtractFileDir(relative)) || absent(relative)) &&
            FPlaced.insert(std::move(relative)).second)
            FPlacedNames.push_back(name);
    }
    if (FPlacedNames.empty())
        return;
    // Durable, name and all, before the first archive it names is written.
    const std::string staging = FFolder + FStaging;
    WriteNewFile(staging + "/" + PlacedRecord, EncodePlaced(FPlacedNames),
                 staging + "/" + PlacedRecord, 0);
    Sync(staging);
    Sync(FFolder);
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
    const std::string index = FFolder + PatchListName;
    // A write-protected index stays as it is, though the folder would let us replace it.
    if (IsWriteProtected(index))
        throw EFCreateError(CannotCreateMessage(index, errno));
    if (DirectoryExists(index))
        throw EFCreateError(CannotCreateMessage(index, EISDIR));

    TJournal journal;
    journal.Staging = FStaging;
    std::set<std::string> targets, folders;
    // Target folders that hold nothing but files: no name in them is a folder.
    std::set<std::string> onlyFiles;
    std::vector<std::string> staged, shown;
    std::set<std::string> placedIn; // folders whose own names changed: archives built in place
    // A file placed but not taken (its build failed) would be listed nowhere; so would an
    // empty folder made for it. (First: a folder this empties may be one a move needs.)
    if (!FPlacedNames.empty()) {
        std::set<std::string> taken;
        for (const auto& [from, name] : FMoves)
            taken.insert(NativeName(name));
        for (const auto& name : FPlacedNames)
            if (!taken.count(NativeName(name)))
                if (std::string dir = DeleteArchiveFile(FFolder, name); !dir.empty())
                    placedIn.insert(WithoutSlash(std::move(dir)));
    }
    for (const auto& [from, name] : FMoves) {
        const std::string final = NativeName(name);
        const std::string to = FFolder + final;
        if (!Inside(FFolder, final))
            throw EFCreateError(CannotCreateMessage(to, EACCES));
        // Everything a move needs is there before the point of no return.
        const std::string dir = ExtractFileDir(to);
        if (!folders.count(dir)) {
            if (!DirectoryExists(dir)) {
                if (!MakeFolders(dir))
                    throw EFCreateError(CannotCreateMessage(to, errno));
                onlyFiles.clear(); // a folder made may stand in one listed before
            }
            folders.insert(dir);
            if (HoldsOnlyFiles(dir))
                onlyFiles.insert(dir);
        }
        if (!onlyFiles.count(dir) && DirectoryExists(to))
            throw EFCreateError(CannotCreateMessage(to, EISDIR));
        if (from == final && FPlaced.count(final))
            placedIn.insert(WithoutSlash(dir)); // in place already: nothing to move
        else
            journal.Moves.emplace_back(from, final);
        targets.insert(final);
        staged.push_back(FFolder + from);
        shown.push_back(to);
    }
    for (const auto& name : FDeletions)
        if (!targets.count(NativeName(name)))
            journal.Deletions.push_back(name);

    struct stat old {};
    const mode_t mode = ::stat(index.c_str(), &old) == 0 && S_ISREG(old.st_mode)
                            ? static_cast<mode_t>(old.st_mode & 07777)
                            : 0;
    journal.Index = FStaging + "/index";
    const std::string bytes = FormatPatchList(project, FCodePage);
    journal.IndexId = IndexId(bytes);
    WriteNewFile(FFolder + journal.Index, bytes, index, mode);
    const std::string staging = FFolder + FStaging;
    if (!FlushFiles(FFolder, staged, shown)) {
        Sync(staging);
        // The journal names the staging folder and the folders the archives go to: their own
        // names are made durable before it, or a rename could later land in a folder a power
        // cut took away. (The syncfs of many files took these too.)
        std::set<std::string> holders{WithoutSlash(FFolder)};
        for (const auto& dir : folders)
            AddWithParents(holders, FFolder, ExtractFileDir(WithoutSlash(dir)));
        for (const auto& dir : placedIn)
            AddWithParents(holders, FFolder, dir);
        SyncFolders(FFolder, holders);
    }
    // The project folder itself must take the journal and the renames.
    if (IsWriteProtected(FFolder))
        throw EFCreateError(CannotCreateMessage(index, errno));
    if (Cancelled && Cancelled())
        return false;

    // Written whole or not at all as far as the next run can tell (it ends with a mark), and
    // everything it names is durable by now: the staging folder's own name was flushed when
    // it was made, its files and names just above.
    const std::string journalPath = FFolder + JournalName;
    WriteNewFile(journalPath, EncodeJournal(journal), journalPath, 0);
    if (AfterJournal)
        AfterJournal();
    // The point of no return: from here on the next run completes what this one started.
    FDone = true;
    Sync(FFolder);
    ApplyJournal(FFolder, journal, true);
    return true;
}

} // namespace korvane
