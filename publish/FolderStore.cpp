/*
 * Keeps a publish destination on a locally mounted folder, FDest, which ends with '/'. Lock notes
 * whether DEST exists and locks it, and Create makes DEST and locks it then; every other call
 * builds its paths as FDest plus a relative name. Put places archives at DEST or in a staging
 * folder, and Complete, SwitchCurrent and RemoveReleases then work the releases layout. The
 * in-place layout is two calls on the same object: PutAside copies changed archives to waiting
 * names, syncs them, writes the next index and records each rename in FBurst; Burst then does only
 * those renames and the index's.
 */
#include "publish/FolderStore.h"

#include "model/EntryName.h"
#include "model/Exception.h"
#include "model/FileIo.h"
#include "model/FileUtils.h"
#include "model/PatchList.h"
#include "model/ProjectPath.h"
#include "publish/FolderFiles.h"
#include "publish/Releases.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace korvane {

namespace {

// Where a changed archive waits for the burst; named after its bytes, so that a stopped run's
// copy is found again.
std::string WaitingName(const std::string& path, const TArchiveRef& archive) {
    // The CRC in the name ties a waiting copy to those exact bytes, so PlaceArchive finds and
    // keeps a stopped run's copy of the same archive, while other bytes get another name. E.g.
    // DEST/maps/a.pak with a CRC whose hex is 0a1b2c3d waits as
    // DEST/maps/a.pak.0a1b2c3d.korvane-new.
    return path + '.' + Hex8(archive.Crc, TLetterCase::Lower) + ".korvane-new";
}

// PutAside writes this beside the live index and Burst renames it onto PatchListName;
// RemoveLeftovers removes one that a stopped run left.
std::string NextIndexName() {
    return std::string(PatchListName) + ".korvane-new";
}

// Adds one file and its size to the tally's counts for the way the archive was placed.
void Count(TPutTally& tally, TPlaced placed, int64_t size) {
    switch (placed) {
    case TPlaced::Copied:
        ++tally.CopiedFiles;
        tally.CopiedBytes += size;
        break;
    case TPlaced::Linked:
        ++tally.LinkedFiles;
        tally.LinkedBytes += size;
        break;
    case TPlaced::Kept:
        ++tally.KeptFiles;
        tally.KeptBytes += size;
        break;
    }
}

// Uses lstat, so a link to a file of that size does not count.
bool IsRegularOfSize(const std::string& path, int64_t size) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size == size;
}

// What PlaceArchive would do, without doing it.
TPlaced WouldPlace(const std::string& path, const TArchiveRef& archive,
                   const std::string& linkFrom) {
    // Follows the same order as PlaceArchive: a whole copy is kept, else a link is made when
    // linkFrom is a regular file of the right size, else the archive is copied.
    if (IsWholeArchive(path, archive))
        return TPlaced::Kept;
    if (!linkFrom.empty() && IsRegularOfSize(linkFrom, archive.Size))
        return TPlaced::Linked;
    return TPlaced::Copied;
}

} // namespace

TFolderStore::TFolderStore(std::string dest) : FDest(std::move(dest)) {}

void TFolderStore::Lock(bool wait, bool write) {
    // FWait is kept for Create, which locks a DEST that does not exist yet; when DEST is missing,
    // no lock is taken here.
    FWait = wait;
    FExists = DirectoryExists(FDest);
    // A dry run shares the lock: it changes nothing, and may run where it cannot write.
    if (FExists && (write || FileExists(FDest + DestLockName)))
        FLock.emplace(FDest, wait, write ? TDestLockMode::Exclusive : TDestLockMode::Shared);
}

void TFolderStore::Create() {
    if (FExists)
        return;
    // DEST itself is made, never the folders above it: a mistyped path is not a new server.
    const std::string parent = ExtractFileDir(FDest.substr(0, FDest.size() - 1));
    if (!parent.empty() && !DirectoryExists(parent))
        throw EFCreateError("\"" + FDest + "\": the folder above it, \"" + parent +
                            "\", does not exist");
    if (!ForceDirectories(FDest))
        throw EFCreateError(CannotCreateMessage(FDest, errno));
    FExists = true;
    // Lock found no DEST to lock, so the lock is taken now that it exists.
    FLock.emplace(FDest, FWait);
}

std::optional<std::string> TFolderStore::Read(const std::string& name, size_t maxBytes) {
    // Returns nullopt when nothing is found at the name. Anything there that is not a regular
    // file, or is larger than maxBytes, is refused before a byte is read; the record gets its own
    // message.
    const std::string path = FDest + name;
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return std::nullopt;
    if (!S_ISREG(status.st_mode))
        throw EPublishRefused("\"" + path + "\" is not a regular file");
    if (static_cast<uint64_t>(status.st_size) > maxBytes)
        throw EPublishRefused(name == PublishRecordName
                                  ? RecordTooLarge(path, static_cast<uint64_t>(status.st_size))
                                  : "\"" + path + "\" holds " + std::to_string(status.st_size) +
                                        " bytes, more than an index may");
    return ReadRegularFile(path, TLinks::Refuse);
}

std::string TFolderStore::PathOf(const std::string& folder, const std::string& name) {
    // FNames maps the entry name to its relative path under DEST; folder, when given, ends with
    // '/' and goes between.
    const std::string held = FNames.Path(name);
    if (folder.empty()) {
        // The project's names passed its check; DEST's folders must not lead elsewhere either.
        TProjectPath destPath(FDest);
        // An empty reason means no problem: the name is checked first, and only a good name is
        // then walked through DEST's folders.
        std::string why = EntryNameProblem(name);
        if (why.empty())
            why = destPath.WayProblem(held);
        if (!why.empty())
            throw EPublishRefused("\"" + FDest + "\": " + name + ": " + why);
    }
    return FDest + folder + held;
}

std::vector<int64_t> TFolderStore::Sizes(const std::vector<TArchiveRef>& archives) {
    // Gives one size per archive, in the same order, and -1 when the path is missing or is not a
    // regular file; PathOf may throw for a name that leads elsewhere.
    std::vector<int64_t> sizes;
    sizes.reserve(archives.size());
    for (const auto& archive : archives) {
        struct stat status {};
        const std::string path = PathOf("", archive.Name);
        sizes.push_back(::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)
                            ? static_cast<int64_t>(status.st_size)
                            : -1);
    }
    return sizes;
}

TPutTally TFolderStore::Put(const std::vector<TArchiveRef>& archives, const std::string& sourceDir,
                            const TPutTarget& target, const TPublishHooks& hooks) {
    // A non-empty target.Folder is a staging folder under DEST. A stop is checked before each
    // archive, so a stopped Put returns the tally placed so far with Stopped set.
    TPutTally tally;
    if (!target.Folder.empty() && FExists) {
        const std::string folder = FDest + target.Folder;
        // The trailing '/' is dropped so that the folder itself is checked for being a link.
        RefuseLink(folder.substr(0, folder.size() - 1));
        if (!target.DryRun)
            MakeFolder(folder);
    }
    for (const auto& archive : archives) {
        if (hooks.Stop && hooks.Stop()) {
            tally.Stopped = true;
            break;
        }
        const std::string path = PathOf(target.Folder, archive.Name);
        // The same name under target.LinkFrom, so an archive an earlier folder already holds
        // becomes a hard link instead of a copy.
        const std::string linkFrom =
            target.LinkFrom.empty() ? "" : FDest + target.LinkFrom + FNames.Path(archive.Name);
        if (target.DryRun) {
            // Nothing is touched; with no DEST, every archive would be a copy.
            Count(tally, FExists ? WouldPlace(path, archive, linkFrom) : TPlaced::Copied,
                  archive.Size);
            continue;
        }
        // MakeFolder asks the file system once per folder, however many archives share it.
        MakeFolder(IncludeTrailingPathDelimiter(ExtractFileDir(path)));
        try {
            // A staging folder is read by no client: copies go straight to their names.
            Count(tally,
                  PlaceArchive(sourceDir + NativeName(archive.Name), path, archive, linkFrom,
                               hooks.Progress, !target.Folder.empty()),
                  archive.Size);
        } catch (const Exception& e) {
            // The note counts the archives placed before the failure and tells what to remove to
            // free their space.
            throw EWriteError(std::string(e.what()) + StoppedCopyNote(target.Folder, tally));
        }
        if (hooks.ArchiveDone)
            hooks.ArchiveDone();
    }
    return tally;
}

void TFolderStore::Write(const std::string& name, std::string_view bytes) {
    ReplaceFileAtomic(FDest + name, bytes);
}

int64_t TFolderStore::Remove(const std::vector<std::string>& names) {
    // Returns the bytes freed. A name that FNames does not hold, that fails the entry check, or
    // whose way through DEST leads elsewhere is skipped; so is a path that is missing or not a
    // regular file, which counts 0 bytes. A failed unlink throws.
    int64_t bytes = 0;
    TProjectPath destPath(FDest);
    for (const auto& name : names) {
        const auto held = FNames.Find(name);
        if (!held || !EntryNameProblem(name).empty() || !destPath.WayProblem(*held, true).empty())
            continue; // a name that leads elsewhere: not ours to remove
        const std::string path = FDest + *held;
        struct stat status {};
        if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
            if (::unlink(path.c_str()) != 0)
                throw EFCreateError(CannotCreateMessage(path, errno));
            bytes += static_cast<int64_t>(status.st_size);
        }
    }
    return bytes;
}

TPutTally TFolderStore::PutAside(const std::vector<TArchiveRef>& changed,
                                 const std::string& sourceDir, std::string_view indexBytes,
                                 uint32_t, bool dryRun, const TPublishHooks& hooks) {
    // First half of an in-place publish: each changed archive goes to its waiting name, not its
    // live one, so clients read the old bytes until Burst. The unnamed index CRC is not used here.
    // A stop returns at once, before the sync and before the next index is written.
    TPutTally tally;
    FBurst.clear();
    for (const auto& archive : changed) {
        if (hooks.Stop && hooks.Stop()) {
            tally.Stopped = true;
            return tally;
        }
        const std::string path = PathOf("", archive.Name);
        // When the live name already holds the new bytes, it counts as kept, and progress is told
        // its whole size, as it would be for a copy.
        if (FExists && IsWholeArchive(path, archive)) { // renamed by a run stopped in its burst
            Count(tally, TPlaced::Kept, archive.Size);
            if (!dryRun && hooks.Progress)
                hooks.Progress(archive.Size);
            if (!dryRun && hooks.ArchiveDone)
                hooks.ArchiveDone();
            continue;
        }
        const std::string waiting = WaitingName(path, archive);
        if (dryRun) {
            Count(tally, FExists ? WouldPlace(waiting, archive, "") : TPlaced::Copied,
                  archive.Size);
            continue;
        }
        // The waiting copy sits beside the live name, so that folder must exist.
        MakeFolder(IncludeTrailingPathDelimiter(ExtractFileDir(path)));
        try {
            // Direct: no client reads the waiting name, and the next run tells a cut copy by its
            // size and CRC-32.
            Count(tally,
                  PlaceArchive(sourceDir + NativeName(archive.Name), waiting, archive, "",
                               hooks.Progress, true),
                  archive.Size);
        } catch (const Exception& e) {
            throw EWriteError(std::string(e.what()) + StoppedCopyNote("", tally));
        }
        if (hooks.ArchiveDone)
            hooks.ArchiveDone();
        // Only archives placed here join the burst; kept ones are already at their live name.
        FBurst.emplace_back(waiting, path);
    }
    if (dryRun)
        return tally;
    // Every copy durable in one step, then the index beside the live one: the burst is
    // renames only.
    SyncFileSystem(FDest);
    ReplaceFileAtomic(FDest + NextIndexName(), indexBytes);
    return tally;
}

std::optional<double> TFolderStore::Burst(const std::vector<TArchiveRef>&, const std::string&,
                                          std::string_view, uint32_t, const TPublishHooks&) {
    // Second half, after PutAside on the same object. It only renames, archives first and the
    // index last, so once the new index is live every archive it names is in place. The window
    // timed covers the renames alone, before the sync, and is 0 when no archive was renamed. The
    // arguments are not used.
    const auto start = std::chrono::steady_clock::now();
    for (const auto& [from, to] : FBurst)
        RenameFile(from, to);
    RenameFile(FDest + NextIndexName(), FDest + PatchListName);
    const double window =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    SyncFileSystem(FDest);
    return FBurst.empty() ? 0.0 : window;
}

void TFolderStore::RemoveLeftovers() {
    // Copies of stopped runs that no plan names any more.
    std::error_code error;
    // Paths are gathered first and removed after the walk, so removing does not disturb the
    // iterator. An error ends the walk quietly, and a failed unlink is ignored.
    std::vector<std::string> leftovers;
    for (std::filesystem::recursive_directory_iterator it(FDest, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (it->is_regular_file(error) &&
            (name.ends_with(PartSuffix) || name.ends_with(".korvane-new")))
            leftovers.push_back(it->path().string());
    }
    for (const auto& path : leftovers)
        ::unlink(path.c_str());
}

std::string TFolderStore::LiveRelease() {
    // With no DEST there is no live release, so the result is empty.
    return FExists ? korvane::LiveRelease(FDest) : std::string();
}

bool TFolderStore::HasCurrent() {
    // Uses lstat, so the link counts even when what it names is gone.
    struct stat status {};
    return ::lstat((FDest + CurrentLink).c_str(), &status) == 0;
}

std::vector<std::string> TFolderStore::ReleaseIds() {
    return FExists ? korvane::ReleaseIds(FDest) : std::vector<std::string>{};
}

void TFolderStore::Complete(const std::string& staging, const std::string& id,
                            std::string_view indexBytes) {
    // The index goes into the staging folder, then one sync makes the whole release durable, then
    // the folder (its trailing '/' dropped) is renamed to its id, and the releases folder is
    // synced so that the rename lasts. A release therefore appears under an id only when it is
    // complete.
    ReplaceFileAtomic(FDest + staging + PatchListName, indexBytes);
    // The release's copies and links durable in one step before it takes its name.
    SyncFileSystem(FDest);
    RenameFile(FDest + staging.substr(0, staging.size() - 1), FDest + ReleasesFolder + id);
    if (!SyncFolder(FDest + ReleasesFolder))
        throw EWriteError(CannotWriteMessage(FDest + ReleasesFolder, errno));
}

void TFolderStore::SwitchCurrent(const std::string& id) {
    korvane::SwitchCurrent(FDest, id);
}

void TFolderStore::RemoveReleases(const std::vector<std::string>& ids) {
    // Only ids that pass IsReleaseId reach RemoveTree. After them, every entry whose name starts
    // with ".staging-" (rfind at position 0 tests the start) is removed too.
    for (const auto& id : ids)
        if (IsReleaseId(id))
            RemoveTree(FDest + ReleasesFolder + id);
    // Staging folders of other indexes will not be finished: the project moved on.
    std::error_code error;
    std::vector<std::string> staging;
    for (std::filesystem::directory_iterator it(FDest + ReleasesFolder, error), end;
         !error && it != end; it.increment(error))
        if (it->path().filename().string().rfind(".staging-", 0) == 0)
            staging.push_back(it->path().string());
    for (const auto& folder : staging)
        RemoveTree(folder);
}

void TFolderStore::MakeFolder(const std::string& folder) {
    // folder ends with '/'. FFolders remembers folders made or found, so the file system is asked
    // about each one once.
    if (FFolders.count(folder))
        return;
    if (!DirectoryExists(folder) && !ForceDirectories(folder))
        throw EFCreateError(CannotCreateMessage(folder, errno));
    FFolders.insert(folder);
}

std::string TFolderStore::StoppedCopyNote(const std::string& folder, const TPutTally& tally) const {
    // Every placed archive counts, however it was placed: 3 copied, 1 linked and 2 kept give
    // "keeps the 6 archives".
    const int64_t done = tally.CopiedFiles + tally.LinkedFiles + tally.KeptFiles;
    const std::string where = folder.empty() ? FDest : FDest + folder;
    return "; the partial copy was removed. \"" + where + "\" keeps the " + std::to_string(done) +
           " archives placed before it for the next publish, which resumes from them" +
           (folder.empty() ? " (removing the *.korvane-new files frees their space)"
                           : " (removing that folder frees their space)");
}

} // namespace korvane
