#include "publish/PublishOrder.h"

#include "model/Crc32.h"
#include "model/FileUtils.h"
#include "model/PatchList.h"
#include "model/UnixTime.h"
#include "publish/CurlSetup.h"
#include "publish/FolderFiles.h"
#include "publish/Releases.h"

#include <algorithm>

namespace korvane {

namespace {

// A complete release of this index that is not live: a run that stopped before the switch.
std::string ReadyRelease(TPublishRun& run, TReleaseStore& store,
                         const std::vector<std::string>& ids, const std::string& live) {
    const std::string suffix = '-' + Hex8(run.Source.IndexCrc, TLetterCase::Lower);
    for (const auto& id : ids) {
        if (id == live || !id.ends_with(suffix))
            continue;
        const auto index = store.Read(ReleasesFolder + id + '/' + PatchListName, MaxIndexBytes);
        if (index && BytesCrc32(*index) == run.Source.IndexCrc)
            return id;
    }
    return {};
}

// A new ID sorts after every release there, also when releases come within one second.
std::string NewReleaseId(const std::vector<std::string>& ids, uint32_t indexCrc) {
    int64_t time = UnixNow();
    for (std::string id = MakeReleaseId(time, indexCrc);; id = MakeReleaseId(++time, indexCrc))
        if (ids.empty() || id.substr(0, 16) > ids.back().substr(0, 16))
            return id;
}

std::vector<std::string> With(std::vector<std::string> ids, const std::string& id) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end())
        ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// After the switch (or for a release live already): the record names the release, then old
// releases and staging folders go.
void Finish(TPublishRun& run, TReleaseStore& store, TPublishReport& report, const std::string& id,
            const std::string& previous) {
    TPublishRecord record = run.Record.value_or(TPublishRecord{});
    if (record.Index != run.Source.IndexCrc || record.Next || record.Release != id ||
        record.Previous != previous || !record.Pending.empty()) {
        record.Index = run.Source.IndexCrc;
        record.Next.reset();
        record.Release = id;
        record.Previous = previous;
        record.PublishedAt = UnixNow();
        record.Pending.clear();
        run.WriteRecord(record);
    }
    run.At(TPublishStep::Recorded);
    report.Removed = ReleasesBeyond(With(store.ReleaseIds(), id), run.Options.Keep, id, previous);
    store.RemoveReleases(report.Removed);
    run.At(TPublishStep::Cleaned);
}

} // namespace

TPublishReport PublishReleasesTo(TPublishRun& run, TReleaseStore& store) {
    const TPublishOptions& options = run.Options;
    TPublishSource& source = run.Source;
    TPublishReport report;
    report.Layout = TPublishLayout::Releases;
    report.DryRun = options.DryRun;
    report.IndexCrc = source.IndexCrc;

    const std::string live = store.LiveRelease();
    const std::string liveFolder = live.empty() ? "" : ReleasesFolder + live + '/';
    auto liveEntries = NewItemMap<TPatchItem>();
    std::optional<uint32_t> liveCrc;
    if (!live.empty())
        liveCrc = run.ReadLiveIndex(liveFolder + PatchListName, *liveEntries);
    run.CheckLiveIndex(liveCrc);
    report.Plan = PlanPublish(*source.Entries, liveEntries.get());
    report.Previous = live;

    if (liveCrc == source.IndexCrc) {
        report.AlreadyLive = true;
        report.Release = live;
        // The release before it: the record's, also when a run stopped after its switch.
        const TPublishRecord record = run.Record.value_or(TPublishRecord{});
        report.Previous = record.Release != live ? record.Release : record.Previous;
        run.At(TPublishStep::Verified);
        // A run that stopped after its switch left its record and clean-up to do.
        if (!options.DryRun)
            Finish(run, store, report, live, report.Previous);
        else
            report.Removed =
                ReleasesBeyond(With(store.ReleaseIds(), live), options.Keep, live, report.Previous);
        return report;
    }

    const auto ids = store.ReleaseIds();
    std::string id = ReadyRelease(run, store, ids, live);
    const std::string staging = StagingFolder(source.IndexCrc);
    std::vector<TArchiveRef> fresh = report.Plan.New;
    fresh.insert(fresh.end(), report.Plan.Changed.begin(), report.Plan.Changed.end());
    if (id.empty())
        run.CheckOutgoing({&fresh});
    run.At(TPublishStep::Verified);

    if (options.DryRun) {
        if (id.empty()) {
            // What DEST holds counts: a stopped run's copies are kept, not sent again.
            run.Count(report, store.Put(report.Plan.Unchanged, source.Dir,
                                        {staging, liveFolder, true}, {}));
            run.Count(report, store.Put(fresh, source.Dir, {staging, "", true}, {}));
            id = NewReleaseId(ids, source.IndexCrc);
        }
        report.Release = id;
        report.Removed = ReleasesBeyond(With(ids, id), options.Keep, id, live);
        return report;
    }

    store.Create();
    if (id.empty()) {
        if (run.Hooks.Start)
            run.Hooks.Start(static_cast<int64_t>(fresh.size() + report.Plan.Unchanged.size()),
                            TotalBytes(fresh) + TotalBytes(report.Plan.Unchanged));
        // Unchanged archives linked from the live release, then the new and changed ones.
        run.Count(report,
                  store.Put(report.Plan.Unchanged, source.Dir, {staging, liveFolder}, run.Hooks));
        if (!report.Stopped)
            run.Count(report, store.Put(fresh, source.Dir, {staging, ""}, run.Hooks));
        if (report.Stopped || run.Stopped()) {
            report.Stopped = true;
            return report;
        }
        run.At(TPublishStep::Copied);
        id = NewReleaseId(ids, source.IndexCrc);
        store.Complete(staging, id, source.IndexBytes);
    }
    report.Release = id;
    run.At(TPublishStep::Staged);
    if (run.Stopped()) {
        report.Stopped = true;
        return report;
    }

    // The record says which index is coming, then current is switched: readers see one
    // release or the other.
    TPublishRecord record = run.Record.value_or(TPublishRecord{});
    record.Next = source.IndexCrc;
    run.WriteRecord(record);
    store.SwitchCurrent(id);
    run.At(TPublishStep::Switched);

    Finish(run, store, report, id, live);
    return report;
}

} // namespace korvane
