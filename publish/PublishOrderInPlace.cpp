#include "publish/PublishOrder.h"

#include "model/EntryName.h"
#include "model/PatchList.h"
#include "model/UnixTime.h"
#include "publish/GracePeriod.h"

#include <algorithm>

namespace korvane {

namespace {

// After the switch (or for an index live already): the archives whose grace period ended
// go, then the record forgets them (in this order, so that a stop in between only repeats a
// removal), then what stopped runs left.
void Finish(TPublishRun& run, TPublishReport& report, const std::vector<TPendingRemoval>& pending) {
    TPublishRecord record = run.Record.value_or(TPublishRecord{});
    const int64_t now = UnixNow();
    std::vector<std::string> due;
    std::vector<TPendingRemoval> later;
    for (const auto& item : pending) {
        if (item.Due > now)
            later.push_back(item);
        else if (EntryNameProblem(item.Name).empty()) // a name leading elsewhere is not ours
            due.push_back(item.Name);
    }
    report.RemovedBytes += run.Store.Remove(due);
    report.Removed = due;
    report.Pending = later;
    const auto same = [](const TPendingRemoval& a, const TPendingRemoval& b) {
        return a.Name == b.Name && a.Due == b.Due;
    };
    if (record.Index != run.Source.IndexCrc || record.Next || !record.Release.empty() ||
        !record.Previous.empty() ||
        !std::equal(record.Pending.begin(), record.Pending.end(), later.begin(), later.end(),
                    same)) {
        record.Index = run.Source.IndexCrc;
        record.Next.reset();
        record.Release.clear();
        record.Previous.clear();
        record.PublishedAt = now;
        record.Pending = std::move(later);
        run.WriteRecord(record);
    }
    run.At(TPublishStep::Recorded);
    run.Store.RemoveLeftovers();
    run.At(TPublishStep::Cleaned);
}

// What waits, and what is due now (due at 0).
std::vector<TPendingRemoval> Pending(const TRemovals& removals) {
    std::vector<TPendingRemoval> pending = removals.Later;
    for (const auto& name : removals.Now)
        pending.push_back({name, 0});
    return pending;
}

} // namespace

TPublishReport PublishInPlaceTo(TPublishRun& run) {
    const TPublishOptions& options = run.Options;
    TPublishSource& source = run.Source;
    TStore& store = run.Store;
    TPublishReport report;
    report.Layout = TPublishLayout::InPlace;
    report.DryRun = options.DryRun;
    report.IndexCrc = source.IndexCrc;

    auto liveEntries = NewItemMap<TPatchItem>();
    const tStringHash<TPatchItem>* live = liveEntries.get();
    std::optional<uint32_t> liveCrc;
    // The live index is read once: the choice of layout read it where the store keeps
    // releases, and a bucket tells the project's index from its ETag without a read.
    if (run.FlatIndexRead ? run.FlatIndex == source.IndexBytes
                          : store.Holds(PatchListName, source.IndexBytes)) {
        liveCrc = source.IndexCrc;
        live = source.Entries;
    } else {
        liveCrc = run.ReadLiveIndex(PatchListName, *liveEntries);
    }
    run.CheckLiveIndex(liveCrc);
    report.Plan = PlanPublish(*source.Entries, live);
    const TRemovals removals =
        PlanRemovals(run.Record ? run.Record->Pending : std::vector<TPendingRemoval>{}, report.Plan,
                     UnixNow(), options.Grace);
    report.Pending = removals.Later;

    if (liveCrc == source.IndexCrc) {
        report.AlreadyLive = true;
        run.At(TPublishStep::Verified);
        // A run that stopped after its switch left removals and its record to do; removals
        // come due with time, and a stopped run's copies are cleared.
        if (!options.DryRun)
            Finish(run, report, Pending(removals));
        else
            report.Removed = removals.Now;
        return report;
    }

    // An unchanged archive missing or cut short at DEST goes out again, like a new one.
    std::vector<TArchiveRef> fresh = report.Plan.New;
    const auto sizes = store.Sizes(report.Plan.Unchanged);
    for (size_t i = 0; i < report.Plan.Unchanged.size(); ++i)
        if (sizes[i] != report.Plan.Unchanged[i].Size)
            fresh.push_back(report.Plan.Unchanged[i]);
    run.CheckOutgoing({&fresh, &report.Plan.Changed});
    run.At(TPublishStep::Verified);

    if (options.DryRun) {
        // What DEST holds counts: a stopped run's copies are kept, not sent again.
        run.Count(report, store.Put(fresh, source.Dir, {"", "", true}, {}));
        run.Count(report, store.PutAside(report.Plan.Changed, source.Dir, source.IndexBytes,
                                         source.IndexCrc, true, {}));
        report.Removed = removals.Now;
        return report;
    }

    store.Create();
    if (run.Hooks.Start)
        run.Hooks.Start(static_cast<int64_t>(fresh.size() + report.Plan.Changed.size()),
                        TotalBytes(fresh) + TotalBytes(report.Plan.Changed));
    // New names first: no index lists them yet, so clients cannot see them early.
    run.Count(report, store.Put(fresh, source.Dir, {}, run.Hooks));
    // Changed ones where no client reads them, with the next index.
    if (!report.Stopped)
        run.Count(report, store.PutAside(report.Plan.Changed, source.Dir, source.IndexBytes,
                                         source.IndexCrc, false, run.Hooks));
    if (report.Stopped || run.Stopped()) {
        report.Stopped = true;
        return report;
    }
    run.At(TPublishStep::Copied);

    // What the switch is to remove, in the record before it, so that a stop after the switch
    // still removes it; and the index coming, so that it is known once live.
    TPublishRecord record = run.Record.value_or(TPublishRecord{});
    record.Next = source.IndexCrc;
    record.Pending = Pending(removals);
    run.WriteRecord(record);
    run.At(TPublishStep::Staged);
    if (run.Stopped()) {
        report.Stopped = true;
        return report;
    }

    if (const auto window = store.Burst(report.Plan.Changed, source.Dir, source.IndexBytes,
                                        source.IndexCrc, run.Hooks)) {
        report.WindowMeasured = true;
        report.WindowMs = report.Plan.Changed.empty() ? 0 : *window;
    }
    run.At(TPublishStep::Switched);

    Finish(run, report, record.Pending);
    return report;
}

} // namespace korvane
