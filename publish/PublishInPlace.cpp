#include "publish/FolderFiles.h"
#include "publish/FolderPublish.h"
#include "publish/GracePeriod.h"
#include "publish/Releases.h"

#include "model/Exception.h"
#include "model/FileIo.h"
#include "model/FileUtils.h"
#include "model/PatchList.h"
#include "model/ProjectPath.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

namespace korvane {

namespace {

// Where a changed archive waits for the burst; named after its bytes, so that a stopped run's
// copy is found again.
std::string WaitingName(const std::string& path, const TArchiveRef& archive) {
    return path + '.' + Hex8(archive.Crc, TLetterCase::Lower) + ".korvane-new";
}

void Count(TPublishReport& report, TPlaced placed, int64_t size) {
    if (placed == TPlaced::Kept) {
        ++report.KeptFiles;
        report.KeptBytes += size;
    } else {
        ++report.CopiedFiles;
        report.CopiedBytes += size;
    }
}

// Copies of stopped runs that no plan names any more.
void RemoveLeftovers(const std::string& dest) {
    std::error_code error;
    std::vector<std::string> leftovers;
    for (std::filesystem::recursive_directory_iterator it(dest, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (it->is_regular_file(error) &&
            (name.ends_with(PartSuffix) || name.ends_with(".korvane-new")))
            leftovers.push_back(it->path().string());
    }
    for (const auto& path : leftovers)
        ::unlink(path.c_str());
}

// After the switch: the archives whose grace period ended go, then the record forgets them
// (in this order, so that a stop in between only repeats a removal).
void Finish(TFolderPublish& run, TPublishReport& report, TPublishRecord record) {
    const std::string& dest = run.Options.Dest;
    TProjectPath destPath(dest);
    const int64_t now = UnixNow();
    std::vector<TPendingRemoval> later;
    for (const auto& pending : record.Pending) {
        if (pending.Due > now) {
            later.push_back(pending);
            continue;
        }
        if (!destPath.Problem(pending.Name, true).empty())
            continue; // a name that leads elsewhere: not ours to remove
        const std::string path = dest + NativeName(pending.Name);
        struct stat status {};
        if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
            report.RemovedBytes += static_cast<int64_t>(status.st_size);
            if (::unlink(path.c_str()) != 0)
                throw EFCreateError(CannotCreateMessage(path, errno));
        }
        report.Removed.push_back(pending.Name);
    }
    report.Pending = later;
    record.Index = run.Source.IndexCrc;
    record.Next.reset();
    record.Release.clear();
    record.Previous.clear();
    record.PublishedAt = now;
    record.Pending = std::move(later);
    WriteRecordFile(dest, record);
    run.At(TPublishStep::Recorded);

    RemoveLeftovers(dest);
    run.At(TPublishStep::Cleaned);
}

} // namespace

TPublishReport PublishInPlace(TFolderPublish& run) {
    const TPublishOptions& options = run.Options;
    const std::string& dest = options.Dest;
    TPublishSource& source = run.Source;
    TPublishReport report;
    report.Layout = TPublishLayout::InPlace;
    report.DryRun = options.DryRun;
    report.IndexCrc = source.IndexCrc;

    auto liveEntries = NewItemMap<TPatchItem>();
    std::optional<uint32_t> liveCrc;
    if (FileExists(dest + PatchListName)) {
        liveCrc = BytesCrc32(ReadRegularFile(dest + PatchListName, TLinks::Refuse));
        LoadPatchList(dest, *liveEntries, options.CodePage);
    }
    run.CheckLiveIndex(liveCrc);
    report.Plan = PlanPublish(*source.Entries, liveEntries.get());
    if (liveCrc == source.IndexCrc) {
        report.AlreadyLive = true;
        // A run that stopped after its switch: its removals and record are still to do.
        if (run.Record && run.Record->Index != source.IndexCrc && !options.DryRun)
            Finish(run, report, *run.Record);
        return report;
    }
    // The project's names passed its check; DEST's folders must not lead elsewhere either.
    TProjectPath destPath(dest);
    for (const auto* list : {&report.Plan.New, &report.Plan.Changed, &report.Plan.Unchanged})
        for (const auto& archive : *list)
            if (std::string why = destPath.Problem(archive.Name); !why.empty())
                throw EPublishRefused("\"" + dest + "\": " + archive.Name + ": " + why);

    const TRemovals removals =
        PlanRemovals(run.Record ? run.Record->Pending : std::vector<TPendingRemoval>{}, report.Plan,
                     UnixNow(), options.Grace);
    report.Pending = removals.Later;
    // An unchanged archive missing or cut short in DEST is copied again, like a new one.
    std::vector<TArchiveRef> fresh = report.Plan.New;
    for (const auto& archive : report.Plan.Unchanged) {
        struct stat status {};
        const std::string path = dest + NativeName(archive.Name);
        if (::lstat(path.c_str(), &status) != 0 || status.st_size != archive.Size)
            fresh.push_back(archive);
    }
    if (options.DryRun) {
        report.CopiedFiles = static_cast<int64_t>(fresh.size() + report.Plan.Changed.size());
        report.CopiedBytes = TotalBytes(fresh) + TotalBytes(report.Plan.Changed);
        report.Removed = removals.Now;
        return report;
    }

    if (run.Hooks.Start)
        run.Hooks.Start(static_cast<int64_t>(fresh.size() + report.Plan.Changed.size()),
                        TotalBytes(fresh) + TotalBytes(report.Plan.Changed));
    std::set<std::string> folders{dest};
    // New names first: no index lists them yet, so clients cannot see them early.
    for (const auto& archive : fresh) {
        if (run.Stopped()) {
            report.Stopped = true;
            return report;
        }
        const std::string native = NativeName(archive.Name);
        Count(report,
              PlaceArchive(source.Dir + native, dest + native, archive, "", run.Hooks.Progress),
              archive.Size);
        run.ArchiveDone();
        folders.insert(IncludeTrailingPathDelimiter(ExtractFileDir(dest + native)));
    }
    // Changed ones beside their old names, renamed later in one burst.
    std::vector<std::pair<std::string, std::string>> burst;
    for (const auto& archive : report.Plan.Changed) {
        if (run.Stopped()) {
            report.Stopped = true;
            return report;
        }
        const std::string native = NativeName(archive.Name);
        const std::string path = dest + native;
        if (IsWholeArchive(path, archive)) { // renamed by a run stopped in its burst
            Count(report, TPlaced::Kept, archive.Size);
            if (run.Hooks.Progress)
                run.Hooks.Progress(archive.Size);
            run.ArchiveDone();
            continue;
        }
        const std::string waiting = WaitingName(path, archive);
        Count(report, PlaceArchive(source.Dir + native, waiting, archive, "", run.Hooks.Progress),
              archive.Size);
        run.ArchiveDone();
        burst.emplace_back(waiting, path);
        folders.insert(IncludeTrailingPathDelimiter(ExtractFileDir(path)));
    }
    for (const auto& folder : folders)
        if (!SyncFolder(folder))
            throw EWriteError(CannotWriteMessage(folder, errno));
    // The index beside the live one, durable before the burst: the burst is renames only.
    const std::string nextIndex = dest + PatchListName + ".korvane-new";
    ReplaceFileAtomic(nextIndex, source.IndexBytes);
    run.At(TPublishStep::Copied);

    // What the switch is to remove, in the record before it, so that a stop after the switch
    // still removes it.
    TPublishRecord record = run.Record.value_or(TPublishRecord{});
    record.Next = source.IndexCrc;
    record.Pending = removals.Later;
    for (const auto& name : removals.Now)
        record.Pending.push_back({name, 0});
    WriteRecordFile(dest, record);
    run.At(TPublishStep::Staged);

    const auto start = std::chrono::steady_clock::now();
    for (const auto& [from, to] : burst)
        RenameFile(from, to);
    RenameFile(nextIndex, dest + PatchListName);
    report.WindowMeasured = true;
    if (!burst.empty())
        report.WindowMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
    for (const auto& folder : folders)
        SyncFolder(folder);
    run.At(TPublishStep::Switched);

    Finish(run, report, std::move(record));
    return report;
}

} // namespace korvane
