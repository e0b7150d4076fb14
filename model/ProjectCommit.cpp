#include "model/ProjectCommit.h"

#include "model/DeleteEntries.h"
#include "model/FileUtils.h"
#include "model/PatchList.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane {

namespace {

constexpr std::string_view JournalMagic{"KORVANE-JOURNAL-1\0", 18};
constexpr std::string_view JournalEnd{"E\0", 2};
// Up to this many files are flushed one by one; more are flushed with one syncfs.
constexpr size_t SyncOneByOne = 32;

struct TJournal {
    std::vector<std::pair<std::string, std::string>> Moves; // staged, final ('/' names)
    std::string Index;                                      // staged new index
    std::vector<std::string> Deletions;                     // archive names
    std::string Staging;                                    // the staging folder to remove
};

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
    for (const auto& name : journal.Deletions) {
        AppendField(out, "D");
        AppendField(out, name);
    }
    out.append(JournalEnd);
    return out;
}

// Nothing for a journal that is not whole: it was never renamed into place complete, so
// nothing was changed after it.
std::optional<TJournal> DecodeJournal(std::string_view text) {
    if (text.substr(0, JournalMagic.size()) != JournalMagic ||
        text.size() < JournalMagic.size() + JournalEnd.size() ||
        text.substr(text.size() - JournalEnd.size()) != JournalEnd)
        return std::nullopt;
    text.remove_prefix(JournalMagic.size());
    text.remove_suffix(JournalEnd.size());
    std::vector<std::string_view> fields;
    while (!text.empty()) {
        const size_t end = text.find('\0');
        if (end == std::string_view::npos)
            return std::nullopt;
        fields.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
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
        else if (tag == "D")
            journal.Deletions.emplace_back(fields[i]);
        else
            return std::nullopt;
        i += needed;
    }
    return journal;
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
    WriteAll(fd.Get(), bytes, shownName);
    if (::fsync(fd.Get()) != 0 || !fd.Close())
        throw EWriteError(CannotWriteMessage(shownName, errno));
}

// Flushes files (or, when there are many, their whole file system at once).
void FlushFiles(const std::string& folder, const std::vector<std::string>& paths,
                const std::vector<std::string>& shownNames) {
    if (paths.size() > SyncOneByOne) {
        const TFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd.Valid() || ::syncfs(fd.Get()) != 0)
            throw EWriteError(CannotWriteMessage(folder, errno));
        return;
    }
    for (size_t i = 0; i < paths.size(); ++i) {
        const TFd fd(::open(paths[i].c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd.Valid() || ::fsync(fd.Get()) != 0)
            throw EWriteError(CannotWriteMessage(shownNames[i], errno));
    }
}

void SyncFolders(const std::string& project, const std::set<std::string>& folders) {
    if (folders.size() > SyncOneByOne) {
        const TFd fd(::open(project.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd.Valid())
            ::syncfs(fd.Get());
        return;
    }
    for (const auto& folder : folders)
        SyncFolder(folder);
}

bool Inside(const std::string& folder, const std::string& relative) {
    return !relative.empty() && IsInsideFolder(folder, folder + relative);
}

// Applies a journal; every step can run again after a stop, so a journal is completed
// however often the runs that complete it are stopped. checked: the journal is the one this
// process just wrote, whose names and folders it has checked and made.
void ApplyJournal(const std::string& folder, const TJournal& journal, bool checked) {
    std::set<std::string> touched{folder};
    for (const auto& [staged, final] : journal.Moves) {
        const std::string from = folder + staged;
        const std::string to = folder + final;
        const std::string dir = ExtractFileDir(to);
        if (!checked) {
            if (!Inside(folder, staged) || !Inside(folder, final))
                continue;
            if (!Exists(from))
                continue; // moved before the stop
            ForceDirectories(dir);
        }
        if (::rename(from.c_str(), to.c_str()) != 0)
            throw EFCreateError(CannotCreateMessage(to, errno));
        touched.insert(dir);
    }
    const std::string index = folder + PatchListName;
    if (Inside(folder, journal.Index) && Exists(folder + journal.Index) &&
        ::rename((folder + journal.Index).c_str(), index.c_str()) != 0)
        throw EFCreateError(CannotCreateMessage(index, errno));
    SyncFolders(folder, touched);
    for (const auto& name : journal.Deletions)
        DeleteArchiveFile(folder, name);
    std::error_code error;
    if (Inside(folder, journal.Staging))
        std::filesystem::remove_all(folder + journal.Staging, error);
    SyncFolder(folder);
    ::unlink((folder + JournalName).c_str());
    SyncFolder(folder);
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
        else
            ::unlink(journalPath.c_str());
    }
    for (const auto& name : found) {
        if (name == JournalName)
            continue;
        std::error_code error;
        std::filesystem::remove_all(folder + name, error);
    }
    SyncFolder(folder);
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
    const int operation = (mode == TLockMode::Shared ? LOCK_SH : LOCK_EX) | (FWait ? 0 : LOCK_NB);
    while (::flock(FFd.Get(), operation) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK)
            throw EProjectInUse("the project \"" + FFolder + "\" is in use by another run");
        throw EFOpenError(CannotOpenMessage(FFolder, errno));
    }
}

TProjectCommit::TProjectCommit(const TProjectLock& lock) : FFolder(lock.Folder()) {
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
            break;
        }
        if (errno != EEXIST || attempt == 100)
            throw EFCreateError(CannotCreateMessage(FFolder + name, errno));
    }
}

TProjectCommit::~TProjectCommit() {
    if (FDone)
        return;
    std::error_code error;
    std::filesystem::remove_all(FFolder + FStaging, error);
}

std::string TProjectCommit::NewStagingPath() {
    return FFolder + FStaging + "/" + std::to_string(FNext.fetch_add(1));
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
    std::vector<std::string> staged, shown;
    for (const auto& [from, name] : FMoves) {
        const std::string final = NativeName(name);
        const std::string to = FFolder + final;
        if (!Inside(FFolder, final))
            throw EFCreateError(CannotCreateMessage(to, EACCES));
        // Everything a move needs is there before the point of no return.
        if (const std::string dir = ExtractFileDir(to); !folders.count(dir)) {
            if (!ForceDirectories(dir))
                throw EFCreateError(CannotCreateMessage(to, errno));
            folders.insert(dir);
        }
        if (DirectoryExists(to))
            throw EFCreateError(CannotCreateMessage(to, EISDIR));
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
    WriteNewFile(FFolder + journal.Index, FormatPatchList(project, CodePage), index, mode);
    FlushFiles(FFolder, staged, shown);
    const std::string staging = FFolder + FStaging;
    if (!SyncFolder(staging))
        throw EWriteError(CannotWriteMessage(staging, errno));
    // The project folder itself must take the journal and the renames.
    if (IsWriteProtected(FFolder))
        throw EFCreateError(CannotCreateMessage(index, errno));

    const std::string journalPath = FFolder + JournalName;
    const std::string stagedJournal = staging + "/journal";
    WriteNewFile(stagedJournal, EncodeJournal(journal), journalPath, 0);
    if (Cancelled && Cancelled())
        return false;
    if (::rename(stagedJournal.c_str(), journalPath.c_str()) != 0)
        throw EFCreateError(CannotCreateMessage(journalPath, errno));
    if (AfterJournal)
        AfterJournal();
    // The point of no return: from here on the next run completes what this one started.
    FDone = true;
    SyncFolder(FFolder);
    ApplyJournal(FFolder, journal, true);
    return true;
}

} // namespace korvane
