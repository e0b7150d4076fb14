/*
 * Publishes the project into DEST/releases/<ID> and points DEST/current at it. A new release is
 * built in a staging folder named after the index's CRC-32. Archives unchanged since the live
 * release are linked from it and new or changed ones are copied; patchlist.xml goes in last, and
 * everything is synced before the folder is renamed to a fresh ID. The record gets Next before the
 * switch and the full new state after it, and only then do old releases and staging folders go. A
 * rerun resumes whatever a stopped run left: a release already live, one staged but not switched,
 * or a part-filled staging folder.
 */
#include "publish/FolderFiles.h"
#include "publish/FolderPublish.h"
#include "publish/Releases.h"

#include "model/Exception.h"
#include "model/FileIo.h"
#include "model/FileUtils.h"
#include "model/PatchList.h"

#include <cerrno>
#include <filesystem>
#include <set>

namespace korvane {

namespace {

// A release under construction: named after the index, so that a stopped run's copies are
// found again by the next run of the same project.
std::string StagingFolder(const std::string& dest, uint32_t indexCrc) {
    // With dest "/srv/d/" and CRC 0x0123ABCD this gives "/srv/d/releases/.staging-0123abcd/".
    // Callers strip the trailing '/' before RefuseLink, since lstat of a path ending in '/' would
    // follow a link.
    return dest + ReleasesFolder + ".staging-" + Hex8(indexCrc, TLetterCase::Lower) + '/';
}

// A complete release of this index that is not live: a run that stopped before the switch.
std::string ReadyRelease(const std::string& dest, uint32_t indexCrc, const std::string& live) {
    const std::string suffix = '-' + Hex8(indexCrc, TLetterCase::Lower);
    for (const auto& id : ReleaseIds(dest)) {
        if (id == live || id.size() < suffix.size() ||
            id.compare(id.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string index = dest + ReleasesFolder + id + '/' + PatchListName;
        // An ID ending in "-0123abcd" is taken only when its patchlist.xml exists and hashes to
        // the same CRC, so a same-named folder without a matching index is passed over. The live
        // release was skipped above, so only a release that was staged but never switched to is
        // found, the oldest first.
        if (FileExists(index) && BytesCrc32(ReadRegularFile(index, TLinks::Refuse)) == indexCrc)
            return id;
    }
    return {};
}

// A new ID sorts after every release there, also when releases come within one second.
std::string NewReleaseId(const std::string& dest, uint32_t indexCrc) {
    const auto ids = ReleaseIds(dest);
    // Compares the first 16 characters, the time stamp of an ID such as 20261217T083000Z-0123abcd,
    // with those of the newest ID. While they are not later, time moves on one second, so if the
    // newest release is stamped this very second the new ID takes the next one.
    int64_t time = UnixNow();
    for (std::string id = MakeReleaseId(time, indexCrc);; id = MakeReleaseId(++time, indexCrc))
        if (ids.empty() || id.substr(0, 16) > ids.back().substr(0, 16))
            return id;
}

void Count(TPublishReport& report, TPlaced placed, int64_t size) {
    switch (placed) {
    case TPlaced::Copied:
        ++report.CopiedFiles;
        report.CopiedBytes += size;
        break;
    case TPlaced::Linked:
        ++report.LinkedFiles;
        report.LinkedBytes += size;
        break;
    case TPlaced::Kept:
        ++report.KeptFiles;
        report.KeptBytes += size;
        break;
    }
}

// After the switch: the record names the new release, then old releases go.
void Finish(TFolderPublish& run, TPublishReport& report, TPublishRecord record,
            const std::string& id, const std::string& previous) {
    // The record now states the switch as done: Index is the live index and Next is cleared. It is
    // written before any removal, so a run stopped during clean-up still leaves a record that
    // names the live release.
    const std::string& dest = run.Options.Dest;
    record.Index = run.Source.IndexCrc;
    record.Next.reset();
    record.Release = id;
    record.Previous = previous;
    record.PublishedAt = UnixNow();
    record.Pending.clear();
    WriteRecordFile(dest, record);
    run.At(TPublishStep::Recorded);

    for (const auto& old : ReleasesBeyond(ReleaseIds(dest), run.Options.Keep, id, previous)) {
        RemoveTree(dest + ReleasesFolder + old);
        report.Removed.push_back(old);
    }
    // Staging folders of other indexes will not be finished: the project moved on.
    std::error_code error;
    // Paths are gathered first and removed only after the listing ends, so the folder does not
    // change under its iterator; a listing error ends the loop with what was found.
    std::vector<std::string> staging;
    for (std::filesystem::directory_iterator it(dest + ReleasesFolder, error), end;
         !error && it != end; it.increment(error))
        if (it->path().filename().string().rfind(".staging-", 0) == 0)
            staging.push_back(it->path().string());
    for (const auto& folder : staging)
        RemoveTree(folder);
    run.At(TPublishStep::Cleaned);
}

} // namespace

TPublishReport PublishReleases(TFolderPublish& run) {
    const TPublishOptions& options = run.Options;
    const std::string& dest = options.Dest;
    TPublishSource& source = run.Source;
    TPublishReport report;
    report.Layout = TPublishLayout::Releases;
    report.DryRun = options.DryRun;
    report.IndexCrc = source.IndexCrc;

    const std::string live = LiveRelease(dest);
    const std::string liveDir = live.empty() ? "" : dest + ReleasesFolder + live + '/';
    auto liveEntries = NewItemMap<TPatchItem>();
    std::optional<uint32_t> liveCrc;
    if (!liveDir.empty() && FileExists(liveDir + PatchListName)) {
        liveCrc = BytesCrc32(ReadRegularFile(liveDir + PatchListName, TLinks::Refuse));
        LoadPatchList(liveDir, *liveEntries, options.CodePage);
    }
    run.CheckLiveIndex(liveCrc);
    report.Plan = PlanPublish(*source.Entries, liveEntries.get());
    report.Previous = live;
    // The live index already has this CRC, so there is nothing to copy. If the record does not yet
    // show this index as Index, an earlier run got past SwitchCurrent but not through Finish, and
    // that run is completed here, outside a dry run only.
    if (liveCrc == source.IndexCrc) {
        report.AlreadyLive = true;
        report.Release = live;
        // A run that stopped after its switch: its record and clean-up are still to do.
        if (run.Record && run.Record->Index != source.IndexCrc && !options.DryRun) {
            // If the record still names a different release than the live one, e.g. A while
            // current already shows B, then A was live before the switch. Otherwise the record
            // already describes the live release and its Previous stands.
            report.Previous =
                run.Record->Release != live ? run.Record->Release : run.Record->Previous;
            Finish(run, report, *run.Record, live, report.Previous);
        }
        return report;
    }

    std::string id = ReadyRelease(dest, source.IndexCrc, live);
    if (options.DryRun) {
        if (id.empty()) {
            // A dry run writes nothing. Without a ready release it counts unchanged archives as
            // links and new and changed ones as copies, and picks the ID the run would use. It
            // then lists what clean-up would remove once that ID is added.
            report.CopiedFiles =
                static_cast<int64_t>(report.Plan.New.size() + report.Plan.Changed.size());
            report.CopiedBytes = TotalBytes(report.Plan.New) + TotalBytes(report.Plan.Changed);
            report.LinkedFiles = static_cast<int64_t>(report.Plan.Unchanged.size());
            report.LinkedBytes = TotalBytes(report.Plan.Unchanged);
            id = NewReleaseId(dest, source.IndexCrc);
        }
        report.Release = id;
        auto ids = ReleaseIds(dest);
        ids.push_back(id);
        report.Removed = ReleasesBeyond(ids, options.Keep, id, live);
        return report;
    }

    if (id.empty()) {
        const std::string staging = StagingFolder(dest, source.IndexCrc);
        RefuseLink(staging.substr(0, staging.size() - 1));
        if (!DirectoryExists(staging) && !ForceDirectories(staging))
            throw EFCreateError(CannotCreateMessage(staging, errno));
        const int64_t total = TotalBytes(report.Plan.New) + TotalBytes(report.Plan.Changed) +
                              TotalBytes(report.Plan.Unchanged);
        if (run.Hooks.Start)
            run.Hooks.Start(static_cast<int64_t>(report.Plan.New.size() +
                                                 report.Plan.Changed.size() +
                                                 report.Plan.Unchanged.size()),
                            total);
        std::set<std::string> folders{staging};
        // Unchanged archives are linked from the live release's copy and the rest are copied from
        // the project. A stop seen between archives returns a report marked Stopped and leaves the
        // staging folder for the next run of this index.
        auto place = [&](const std::vector<TArchiveRef>& archives, bool link) {
            for (const auto& archive : archives) {
                if (report.Stopped || run.Stopped()) {
                    report.Stopped = true;
                    return;
                }
                const std::string native = NativeName(archive.Name);
                const std::string path = staging + native;
                Count(report,
                      PlaceArchive(source.Dir + native, path, archive, link ? liveDir + native : "",
                                   run.Hooks.Progress),
                      archive.Size);
                run.ArchiveDone();
                folders.insert(IncludeTrailingPathDelimiter(ExtractFileDir(path)));
            }
        };
        place(report.Plan.Unchanged, true);
        place(report.Plan.New, false);
        place(report.Plan.Changed, false);
        if (report.Stopped)
            return report;
        run.At(TPublishStep::Copied);
        ReplaceFileAtomic(staging + PatchListName, source.IndexBytes);
        for (const auto& folder : folders)
            if (!SyncFolder(folder))
                throw EWriteError(CannotWriteMessage(folder, errno));
        // The ID is chosen only now, after copying, so that it sorts after every release present
        // at the rename.
        id = NewReleaseId(dest, source.IndexCrc);
        RenameFile(staging.substr(0, staging.size() - 1), dest + ReleasesFolder + id);
        if (!SyncFolder(dest + ReleasesFolder))
            throw EWriteError(CannotWriteMessage(dest + ReleasesFolder, errno));
    }
    report.Release = id;
    run.At(TPublishStep::Staged);

    TPublishRecord record = run.Record.value_or(TPublishRecord{});
    // Next is written before the switch, so a run stopped right after SwitchCurrent leaves a
    // record that Knows the live index.
    record.Next = source.IndexCrc;
    WriteRecordFile(dest, record);
    SwitchCurrent(dest, id);
    run.At(TPublishStep::Switched);

    Finish(run, report, std::move(record), id, live);
    return report;
}

} // namespace korvane
