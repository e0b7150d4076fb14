/*
 * Runs the build commands new and add over one shared engine. RunNew and RunAdd open the project
 * session under a lock, set what the build starts from in a TBuildStart, and call Build. Build
 * scans the input and compresses every scanned file through BuildBatch, reusing the archives of
 * unchanged files when the build is incremental. It then either finishes a shard's part or merges
 * the results into the session's entries, drops entries whose originals are gone for sync, and
 * commits archives and list together. A stop signal is checked after the batch and again after the
 * commit.
 */
#include "cli/BuildCommand.h"
#include "cli/BuildReport.h"
#include "cli/Commands.h"
#include "cli/ErrorPrefix.h"
#include "cli/NewFolders.h"
#include "cli/ProgressLine.h"

#include "cli/StopSignals.h"
#include "model/Exception.h"
#include "model/FileUtils.h"
#include "model/ListRows.h"
#include "model/PatchList.h"
#include "model/ProjectCommit.h"
#include "model/hashtable.h"
#include "workers/ArchiveReuse.h"
#include "workers/BuildArchive.h"
#include "workers/BuildBatch.h"
#include "workers/BuildEnding.h"
#include "workers/InputScan.h"
#include "workers/ReleasePlan.h"
#include "workers/ShardRun.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <set>

namespace korvane::cli {

int Build(const TBuildOptions& options, const std::string& inputDir, TProjectSession& session,
          const TBuildStart& start, TConsole& console) {
    // Indexed by the enum's value, so the order must follow TBuildKind: New, Add, Sync.
    static constexpr const char* Names[] = {"new", "add", "sync"};
    const std::string command = Names[static_cast<int>(start.Kind)];
    // Only add and sync without --force look up the entries already listed; new, or any build with
    // --force, compresses every file again.
    const bool incremental = start.Kind != TBuildKind::New && !options.Force;
    const bool mirror = start.Kind == TBuildKind::Sync;
    const tStringHash<TPatchItem>* replaced = start.Replaced;
    tStringHash<TPatchItem>& project = session.Entries();
    const std::string& projectDir = session.Folder();
    std::optional<TProjectCommit> commit;
    // A shard writes no list, so only a full build opens a commit; every later use of *commit
    // comes after the shard branch has returned.
    if (!options.Shard) {
        commit.emplace(session.Lock(), session.CodePage());
    }
    TInputScan scan = ScanInput(inputDir, options.Excludes, projectDir, session.CodePage());
    std::optional<TShardRun> shard;
    if (options.Shard)
        shard.emplace(*options.Shard,
                      start.Kind == TBuildKind::Add ? TShardMode::Add : TShardMode::New,
                      options.Level, start.Base, start.Listed, inputDir, projectDir, scan.Items,
                      scan.Skipped);
    const size_t count = scan.Items.size();
    const TNewFolders newFolders(projectDir, scan.Items);

    // One slot per scanned file, by scan index: the listed entry's original size and checksum and
    // its archive checksum. A slot stays empty when the build is not incremental or no entry has
    // that name.
    std::vector<std::optional<TKnownEntry>> known(count);
    int64_t totalBytes = 0;
    for (size_t i = 0; i < count; ++i) {
        // A size below zero counts as zero in the progress total.
        totalBytes += std::max<int64_t>(scan.Items[i]->Size, 0);
        if (!incremental)
            continue;
        if (const TPatchItem* entry = project.Get(scan.Items[i]->FileName))
            known[i] =
                TKnownEntry{entry->Original().Size, entry->Original().Checksum, entry->Checksum};
    }

    // Progress is drawn only when standard error is a terminal and --quiet is off.
    TProgressLine progress(console.Err, console.ErrIsTerminal && !options.Quiet,
                           static_cast<int64_t>(count), totalBytes);
    // The engine both programs build with: largest files first, results in scan order.
    TBatchHooks hooks;
    // A shard stages each file under its own staging path; a full build stages where the commit
    // will take the archives from.
    if (shard)
        hooks.StagingPath = [&](size_t i) { return shard->StagingPathFor(i, *scan.Items[i]); };
    else
        hooks.StagingPath = ArchivePaths(*commit, scan.Items, &project);
    hooks.Bytes = [&](int64_t bytes) { progress.AddBytes(bytes); };
    hooks.Finished = [&](size_t) { progress.FileDone(); };
    // With no known entry the hook returns nothing and the file is compressed. Otherwise
    // ReusableArchive decides from the known sizes and checksums, the file and the level.
    hooks.ReuseArchive = [&](size_t i, const TFileItem& original,
                             const std::string& path) -> std::optional<uint32_t> {
        if (!known[i])
            return std::nullopt;
        return ReusableArchive(*known[i], original, path, options.Level);
    };
    hooks.Stopped = [] { return StopSignal() != 0; }; // no new file is started
    hooks.Tick = [&] { progress.Draw(); };
    TBatchResult batch =
        BuildBatch(inputDir, projectDir, scan.Items, options.Level, options.Jobs, hooks);
    // The progress line is cleared before anything else is printed. A stop during the batch
    // returns here, before a shard's part is finished and before anything is merged or committed.
    progress.Clear();
    if (const int stopped = StoppedStatus())
        return stopped;
    // A shard names its failures on standard error as it finishes its part, and returns ExitOk
    // whatever its failed count.
    if (shard) {
        const TBuildTally tally =
            shard->Finish(scan.Items, batch.Results, batch.Staged,
                          [&](const std::string& name, const std::string& why) {
                              ErrorLine(console.Err) << name << ": " << why << "\n";
                          });
        if (!options.Quiet)
            console.Out << TallyText(tally) << shard->Part().Failed.size() << " failed; "
                        << ShardText(shard->Part().Shard) << " is ready for korvane-cli merge\n";
        return ExitOk;
    }

    // Left-out files enter the report first, so they count among its failures.
    TBuildReport report(command, options.Json, options.Quiet, console);
    report.LeftOut(scan.Skipped, inputDir);
    auto newMap = NewItemMap<TPatchItem>();
    // TakeBatch moves the built results into newMap against the commit, fills the tally, and names
    // each failed file with its reason.
    report.Tally = TakeBatch(batch, *commit, *newMap, [&](size_t i, const TBuildResult& r) {
        report.Fail(scan.Items[i]->FileName, FailureReason(r));
    });
    // MergeBuilt folds the new entries into the session's entries. replaced is the project a
    // forced new replaces, and null for add.
    MergeBuilt(project, *newMap, replaced, projectDir, *commit);

    // Entries whose originals the scan did not find leave the list in the same commit, with
    // their archives (unless a kept entry names the same file).
    if (mirror) {
        report.CountsRemoved = true;
        if (UnlistedNeedsReport(scan))
            report.Fail(RelativeInputName(inputDir, IncludeTrailingPathDelimiter(scan.Unlisted)),
                        UnlistedReason);
        // The removed entries are owned here until their names have been reported.
        std::vector<std::unique_ptr<TPatchItem>> removed;
        for (const auto& key : EntriesWithoutOriginal(project, scan))
            removed.emplace_back(project.Remove(key));
        // Expanded archive paths of the entries that stay. A removed entry's archive is deleted
        // only when no kept entry's name expands to the same path.
        std::set<std::string> kept;
        project.ForEach([&](const std::string&, const TPatchItem& item) {
            kept.insert(ExpandFileName(projectDir + NativeName(item.FileName)));
        });
        for (const auto& item : removed) {
            report.Removed.push_back(item->Original().FileName);
            if (!kept.count(ExpandFileName(projectDir + NativeName(item->FileName))))
                commit->DeleteArchive(item->FileName);
        }
        // Sorted by RowCaptionLess, so the removed names print in a fixed order rather than the
        // hash table's.
        std::sort(report.Removed.begin(), report.Removed.end(), RowCaptionLess);
    }

    // A stop that comes during the commit can cancel it; CommitStatus then returns 128 plus the
    // signal.
    commit->Cancelled = [] { return StopSignal() != 0; };
    if (const int status = CommitStatus(CommitChange(*commit, project), console))
        return status;
    // A stop after the commit still overrides the report's status. For example, SIGINT (2) after a
    // committed change returns 130, and console.Changed is already set by then.
    const int status = report.Finish(projectDir, inputDir);
    if (const int stopped = StoppedStatus())
        return stopped;
    return status;
}

int RunNew(const TBuildOptions& options, TConsole& console) {
    // The input is checked first. An empty project name is refused because it names no folder, and
    // a missing project folder is created.
    const std::string inputDir = ExistingFolder(options.Input);
    if (options.Project.empty())
        throw TUsageError("Folder \"\" does not exist");
    if (!DirectoryExists(options.Project) && !ForceDirectories(options.Project))
        throw TUsageError("Cannot create folder \"" + options.Project + "\". " +
                          SysErrorMessage(errno));
    // Shards of one build share the lock; any other build holds the project alone.
    TProjectSession session(ExistingFolder(options.Project),
                            options.Shard ? TLockMode::Shared : TLockMode::Exclusive, options.Wait,
                            TCodePage(options.CodePage));
    const std::string& projectDir = session.Folder();
    // The project holds exactly the files of this build; one that was there is replaced
    // only when asked, with its archives that the new one does not list.
    ItemMapPtr<TPatchItem> replaced;
    bool unreadable = false;
    // An existing patchlist.xml is replaced only with --force. ReadReplaced reports through
    // unreadable whether that list could be read.
    if (session.HasIndex()) {
        if (!options.Force)
            throw TUsageError("Folder \"" + projectDir +
                              "\" already holds a project (patchlist.xml); --force replaces it");
        replaced = session.ReadReplaced(&unreadable);
    }
    // Nothing read into the session's entries: a new project.
    TBuildStart start;
    // Points into replaced, which lives until Build returns below.
    start.Replaced = replaced.get();
    if (options.Shard) {
        // A shard must not replace what that list describes before the merge either.
        // Without a readable list, any archive may be one it describes.
        start.Base = FileFingerprint(projectDir + PatchListName);
        // With an unreadable list, every name counts as listed, so the shard replaces no archive.
        // With no list at all, no name does.
        start.Listed = [&](const std::string& name) {
            return unreadable || (replaced && replaced->Exists(name));
        };
    }
    return Build(options, inputDir, session, start, console);
}

int RunAdd(const TBuildOptions& options, TConsole& console) {
    const std::string projectDir = ExistingFolder(options.Project);
    const std::string inputDir = ExistingFolder(options.Input);
    // Shards of one build run side by side; they only read the list.
    TProjectSession session(projectDir, options.Shard ? TLockMode::Shared : TLockMode::Exclusive,
                            options.Wait, TCodePage(options.CodePage));
    // The project must already hold an index before anything is read.
    session.RequireIndex();
    // What a shard's merge checks the list against: it must still be the list read here.
    const std::string base =
        options.Shard ? FileFingerprint(projectDir + PatchListName) : std::string();
    session.ReadIndex();
    const tStringHash<TPatchItem>* project = &session.Entries();
    TBuildStart start;
    start.Kind = TBuildKind::Add;
    if (options.Shard) {
        start.Base = base;
        // Captures the session's entries by pointer; the session outlives Build, which calls this.
        start.Listed = [project](const std::string& name) { return project->Exists(name); };
    }
    return Build(options, inputDir, session, start, console);
}

} // namespace korvane::cli
