#include "cli/ArchiveFile.h"
#include "cli/Commands.h"
#include "cli/ProgressLine.h"
#include "cli/WorkPool.h"

#include "cli/StopSignals.h"
#include "model/Exception.h"
#include "model/FileUtils.h"
#include "model/MergeEntries.h"
#include "model/PatchList.h"
#include "model/ProjectCommit.h"
#include "model/hashtable.h"
#include "workers/BuildArchive.h"
#include "workers/CompressFile.h"
#include "workers/CompressThread.h"
#include "workers/ScanDirThread.h"

#include <algorithm>
#include <cerrno>
#include <optional>

namespace korvane::cli {

namespace {

struct TScan {
    ItemMapPtr<TFileItem> Map = NewItemMap<TFileItem>();
    std::vector<TFileItem*> Items; // in the map's iteration order
    std::vector<TScanSkip> Skipped;
};

TScan ScanInput(const std::string& inputDir, const std::vector<std::string>& excludes) {
    TScan scan;
    {
        TScanDirThread worker(
            inputDir, "*", true, *scan.Map,
            [](const std::string&, int64_t, int64_t) { return true; }, excludes);
        worker.WaitForCompletion();
        scan.Skipped = worker.Skipped;
    }
    std::vector<std::string> keys;
    keys.reserve(scan.Map->Count());
    scan.Map->ForEach([&](const std::string& key, const TFileItem&) { keys.push_back(key); });
    for (const auto& key : keys)
        scan.Items.push_back(scan.Map->Get(key));
    return scan;
}

// What the project already holds for a file, for the incremental check.
struct TKnownEntry {
    int64_t OriginalSize;
    uint32_t OriginalCrc;
    uint32_t ArchiveCrc;
};

// The archive on disk can stand for the file when the entry describes the same original and
// the archive is exactly the one the entry recorded, written with the requested level.
std::optional<uint32_t> ReusableArchive(const TKnownEntry& known, const TFileItem& original,
                                        const std::string& archivePath, int level) {
    if (original.Size != known.OriginalSize || original.Checksum != known.OriginalCrc)
        return std::nullopt;
    const auto header = ReadArchiveHeader(archivePath);
    if (!header || header->Properties != ArchivePropertiesByte ||
        header->DictionarySize != CompressionPresets[level].DictionarySize ||
        header->Size != static_cast<uint64_t>(original.Size))
        return std::nullopt;
    const auto crc = FileCrc32(archivePath);
    if (!crc || *crc != known.ArchiveCrc)
        return std::nullopt;
    return crc;
}

// Builds every scanned file (into project when it is given an entry for the file, reusing
// unchanged archives unless forced) into staging, merges the results into project and
// commits the archives with the list in one step, then reports. project is empty for a new
// project; replaced, when given, is the project a new one replaces, whose archives the new
// one does not list are deleted in the same commit.
int Build(const TBuildOptions& options, const std::string& inputDir, const TProjectLock& lock,
          tStringHash<TPatchItem>& project, bool incremental,
          const tStringHash<TPatchItem>* replaced, TConsole& console) {
    const std::string& projectDir = lock.Folder();
    TProjectCommit commit(lock);
    TScan scan = ScanInput(inputDir, options.Excludes);
    const size_t count = scan.Items.size();

    std::vector<std::optional<TKnownEntry>> known(count);
    int64_t totalBytes = 0;
    for (size_t i = 0; i < count; ++i) {
        totalBytes += std::max<int64_t>(scan.Items[i]->Size, 0);
        if (!incremental)
            continue;
        if (const TPatchItem* entry = project.Get(scan.Items[i]->FileName))
            known[i] =
                TKnownEntry{entry->Original().Size, entry->Original().Checksum, entry->Checksum};
    }

    TProgressLine progress(console.Err, console.ErrIsTerminal && !options.Quiet,
                           static_cast<int64_t>(count), totalBytes);
    // Largest files first, so that no big file starts last and leaves the other workers
    // idle; results stay in scan order, so the output does not depend on this.
    std::vector<size_t> order(count);
    for (size_t i = 0; i < count; ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return scan.Items[a]->Size > scan.Items[b]->Size; });

    std::vector<TBuildResult> results(count);
    std::vector<std::string> staged(count);
    RunPool(
        count, options.Jobs,
        [&](size_t k) {
            if (StopSignal())
                return; // stopping: no new file is started
            const size_t i = order[k];
            TFileItem& file = *scan.Items[i];
            bool compressing = false;
            int64_t counted = 0;
            TBuildHooks hooks;
            hooks.SetInfo = [&](const std::string& text) {
                compressing = text.rfind("Compressing", 0) == 0;
            };
            hooks.OnProgress = [&](const std::string&, int64_t position, int64_t) {
                if (compressing && position > counted) {
                    progress.AddBytes(position - counted);
                    counted = position;
                }
                return true;
            };
            if (known[i])
                hooks.ReuseArchive = [&](const TFileItem& original, const std::string& path) {
                    return ReusableArchive(*known[i], original, path, options.Level);
                };
            // One encoder per pool thread, kept from file to file.
            thread_local TLzmaEncoder encoder;
            hooks.Encoder = &encoder;
            staged[i] = commit.NewStagingPath();
            results[i] = BuildArchive(inputDir, projectDir, file, options.Level, staged[i], hooks);
            if (results[i].ProjectWriteFailed)
                throw EWriteError(results[i].Failure); // the project cannot take this build
            if (file.Size > counted)
                progress.AddBytes(file.Size - counted);
            progress.FileDone();
        },
        [&] { progress.Draw(); });
    progress.Clear();
    if (const int stopped = StoppedStatus())
        return stopped;

    int built = 0, unchanged = 0, failed = 0;
    for (const auto& skip : scan.Skipped) {
        console.Err << "korvane-cli: " << skip.Path << ": " << skip.Reason << "\n";
        ++failed;
    }
    auto newMap = NewItemMap<TPatchItem>();
    for (size_t i = 0; i < count; ++i) {
        TBuildResult& r = results[i];
        const std::string& name = scan.Items[i]->FileName;
        switch (r.State) {
        case TBuildResult::Status::Built:
        case TBuildResult::Status::Reused: {
            ++(r.State == TBuildResult::Status::Built ? built : unchanged);
            if (r.State == TBuildResult::Status::Built)
                commit.AddArchive(staged[i], r.Item->FileName);
            const std::string key = r.Item->Original().FileName;
            newMap->Put(key, r.Item.release());
            break;
        }
        case TBuildResult::Status::SourceMissing:
            console.Err << "korvane-cli: " << name << ": the file no longer exists\n";
            ++failed;
            break;
        case TBuildResult::Status::Failed:
            // The archive is replaced only by the commit, so an entry the project already
            // had still describes what is on disk and stays.
            console.Err << "korvane-cli: " << name << ": "
                        << (r.Failure.empty() ? "the archive could not be built" : r.Failure)
                        << "\n";
            ++failed;
            break;
        }
    }
    for (const auto& name : MergeEntries(project, *newMap, projectDir))
        commit.DeleteArchive(name);
    if (replaced)
        for (const auto& name : ArchivesLeftBehind(*replaced, project, projectDir))
            commit.DeleteArchive(name);

    commit.Cancelled = [] { return StopSignal() != 0; };
    if (!commit.Commit(project))
        return StoppedStatus();
    if (!options.Quiet)
        console.Out << built << " built, " << unchanged << " unchanged, " << failed << " failed\n";
    if (const int stopped = StoppedStatus())
        return stopped;
    return failed ? ExitFailed : ExitOk;
}

} // namespace

int RunNew(const TBuildOptions& options, TConsole& console) {
    const std::string inputDir = ExistingFolder(options.Input);
    if (options.Project.empty())
        throw TUsageError("Folder \"\" does not exist");
    if (!DirectoryExists(options.Project) && !ForceDirectories(options.Project))
        throw TUsageError("Cannot create folder \"" + options.Project + "\". " +
                          SysErrorMessage(errno));
    const std::string projectDir = ExistingFolder(options.Project);
    const TProjectLock lock(projectDir, TLockMode::Exclusive, options.Wait);
    // The project holds exactly the files of this build; one that was there is replaced
    // only when asked, with its archives that the new one does not list.
    ItemMapPtr<TPatchItem> replaced;
    if (FileExists(projectDir + PatchListName)) {
        if (!options.Force)
            throw TUsageError("Folder \"" + projectDir +
                              "\" already holds a project (patchlist.xml); --force replaces it");
        replaced = NewItemMap<TPatchItem>();
        try {
            LoadPatchList(projectDir, *replaced);
        } catch (const Exception&) {
            replaced->FreeAll(); // unreadable: replaced, but its archives are not known
        }
    }
    auto project = NewItemMap<TPatchItem>();
    return Build(options, inputDir, lock, *project, false, replaced.get(), console);
}

int RunAdd(const TBuildOptions& options, TConsole& console) {
    const std::string projectDir = ExistingFolder(options.Project);
    const std::string inputDir = ExistingFolder(options.Input);
    const TProjectLock lock(projectDir, TLockMode::Exclusive, options.Wait);
    RequirePatchList(projectDir);
    auto project = NewItemMap<TPatchItem>();
    LoadPatchList(projectDir, *project);
    return Build(options, inputDir, lock, *project, !options.Force, nullptr, console);
}

} // namespace korvane::cli
