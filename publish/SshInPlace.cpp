#include "model/EntryName.h"
#include "model/FileUtils.h"
#include "model/PatchList.h"
#include "publish/FolderFiles.h"
#include "publish/GracePeriod.h"
#include "publish/PublishSource.h"
#include "publish/SshDest.h"

#include "model/Exception.h"

#include <set>

namespace korvane {

namespace {

// Where rsync puts the archives of one index before they move into place; named after the
// index, so that a stopped run's copies are found again.
std::string IncomingFolder(uint32_t indexCrc) {
    return ".korvane-incoming-" + Hex8(indexCrc, TLetterCase::Lower) + "/";
}

// A shell line that moves one file from the incoming folder into place, if it is there: a
// run stopped half-way moved some already.
std::string MoveIntoPlace(const std::string& incoming, const std::string& name) {
    const std::string from = ShellQuote(incoming + name), to = ShellQuote(name);
    return "if [ -e " + from + " ]; then mv -f " + from + ' ' + to + "; fi\n";
}

// The record, written by the script that reads it from a here-document.
std::string RecordScript(const TPublishRecord& record) {
    return "cat > .korvane-publish.tmp <<'KORVANE_RECORD_END'\n" + FormatPublishRecord(record) +
           "KORVANE_RECORD_END\nmv -f .korvane-publish.tmp " + PublishRecordName + "\n";
}

} // namespace

TPublishReport PublishInPlaceOverSsh(const TPublishOptions& options, TPublishSource& source,
                                     const TRemote& remote, const TSshState& state,
                                     const TPublishHooks& hooks) {
    auto at = [&](TPublishStep step) {
        if (hooks.AtStep)
            hooks.AtStep(step);
    };
    const std::string where = remote.Where();
    at(TPublishStep::Verified);
    TPublishReport report;
    report.Layout = TPublishLayout::InPlace;
    report.DryRun = options.DryRun;
    report.IndexCrc = source.IndexCrc;

    const std::optional<TPublishRecord> record = RemoteRecord(remote, state);
    auto liveEntries = NewItemMap<TPatchItem>();
    if (state.FlatCrc)
        ParsePatchList(state.FlatIndex, where + PatchListName, *liveEntries, options.CodePage);
    if (state.FlatCrc && !options.Force && !(record && record->Knows(*state.FlatCrc)))
        throw EPublishRefused("the live " + std::string(PatchListName) + " on " +
                              remote.Target().Host +
                              " is not the one Korvane published last (changed by hand or by "
                              "another tool); --force publishes over it");
    report.Plan = PlanPublish(*source.Entries, liveEntries.get());
    TPublishRecord next = record.value_or(TPublishRecord{});

    // After the switch: due archives go, then the record forgets them, in one script.
    auto finish = [&] {
        const int64_t now = UnixNow();
        std::string script = std::string("set -e\n") + InsideFunction;
        std::vector<TPendingRemoval> later;
        for (const auto& pending : next.Pending) {
            if (pending.Due > now) {
                later.push_back(pending);
            } else if (EntryNameProblem(pending.Name).empty()) {
                const std::string name = ShellQuote(NativeName(pending.Name));
                // Never through a linked folder: the file is not ours.
                script += "if inside " + name + "; then rm -f -- " + name + "; fi\n";
                report.Removed.push_back(pending.Name);
            }
        }
        report.Pending = later;
        next.Index = source.IndexCrc;
        next.Next.reset();
        next.Release.clear();
        next.Previous.clear();
        next.PublishedAt = now;
        next.Pending = later;
        script += RecordScript(next) + "rm -rf .korvane-incoming-*\n";
        remote.Run("sh -s", script);
        at(TPublishStep::Recorded);
        at(TPublishStep::Cleaned);
    };
    if (state.FlatCrc == source.IndexCrc) {
        report.AlreadyLive = true;
        if (record && record->Index != source.IndexCrc && !options.DryRun)
            finish();
        return report;
    }
    const TRemovals removals = PlanRemovals(next.Pending, report.Plan, UnixNow(), options.Grace);
    report.Pending = removals.Later;
    if (options.DryRun) {
        report.CopiedFiles =
            static_cast<int64_t>(report.Plan.New.size() + report.Plan.Changed.size());
        report.CopiedBytes = TotalBytes(report.Plan.New) + TotalBytes(report.Plan.Changed);
        report.Removed = removals.Now;
        return report;
    }

    // Into the incoming folder: new and changed archives decided by their bytes (a file of the
    // same size and second is no proof), unchanged ones (the same bytes by the index's CRC)
    // only when DEST lacks them or holds another size, whatever their times; a stopped
    // run's copies, and archives it moved into place already, are not sent again.
    const std::string incoming = IncomingFolder(source.IndexCrc);
    std::vector<TArchiveRef> fresh = report.Plan.New;
    fresh.insert(fresh.end(), report.Plan.Changed.begin(), report.Plan.Changed.end());
    if (hooks.Start)
        hooks.Start(static_cast<int64_t>(fresh.size()), TotalBytes(fresh));
    const std::string prepare = "(cd " + remote.Path() + " || exit 1\n" + InsideFunction +
                                "inside " + ShellQuote(incoming + "x") + ")";
    const TRsyncSent sent =
        SendArchives(remote, source.Dir, fresh, incoming,
                     {"-t", "--checksum", "--compare-dest=../"}, prepare, hooks);
    TRsyncSent restored;
    if (!sent.Stopped)
        restored = SendArchives(remote, source.Dir, report.Plan.Unchanged, incoming,
                                {"--size-only", "--compare-dest=../"}, prepare, hooks);
    report.CopiedFiles = sent.Files + restored.Files;
    report.CopiedBytes = sent.Bytes + restored.Bytes;
    report.KeptFiles = std::max<int64_t>(0, static_cast<int64_t>(fresh.size()) - sent.Files);
    report.KeptBytes = std::max<int64_t>(0, TotalBytes(fresh) - sent.Bytes);
    if (sent.Stopped || restored.Stopped || (hooks.Stop && hooks.Stop())) {
        report.Stopped = true;
        return report;
    }
    at(TPublishStep::Copied);

    // What the switch is to remove, in the record before it; the index beside the archives,
    // from the bytes checked here.
    next.Next = source.IndexCrc;
    next.Pending = removals.Later;
    for (const auto& name : removals.Now)
        next.Pending.push_back({name, 0});
    remote.Run("mkdir -p " + ShellQuote(incoming) + " && cat > " +
                   ShellQuote(incoming + PatchListName) + " && [ \"$(cksum < " +
                   ShellQuote(incoming + PatchListName) + ")\" = '" +
                   PosixCksum(source.IndexBytes) +
                   "' ] || { echo 'the index copied is not the one sent' >&2; exit 1; }",
               source.IndexBytes);
    WriteRemoteRecord(remote, FormatPublishRecord(next));
    at(TPublishStep::Staged);
    if (hooks.Stop && hooks.Stop()) {
        report.Stopped = true;
        return report;
    }

    // New names first (no index lists them; restored ones with them), then the changed ones
    // in one burst, then the index, all in one script on the server, which first refuses a
    // folder on the way that is a link.
    std::string script = std::string("set -e\n") + InsideFunction;
    std::vector<TArchiveRef> order = report.Plan.New;
    order.insert(order.end(), report.Plan.Unchanged.begin(), report.Plan.Unchanged.end());
    order.insert(order.end(), report.Plan.Changed.begin(), report.Plan.Changed.end());
    for (const auto& archive : order) {
        const std::string name = ShellQuote(NativeName(archive.Name));
        script += "inside " + name + " || { echo " + name +
                  ": a folder on the way is a symbolic link >&2; exit 1; }\n";
    }
    // One mkdir per folder: a process per archive costs seconds on a large patch set.
    std::set<std::string> folders;
    for (const auto* list : {&report.Plan.New, &report.Plan.Changed})
        for (const auto& archive : *list)
            if (const std::string dir = ExtractFileDir(NativeName(archive.Name)); !dir.empty())
                folders.insert(dir);
    for (const auto& dir : folders)
        script += "mkdir -p -- " + ShellQuote(dir) + "\n";
    for (const auto& archive : order) {
        // An unchanged archive is in the incoming folder only when DEST lacked it.
        const std::string dir = ExtractFileDir(NativeName(archive.Name));
        if (!dir.empty() && !folders.count(dir))
            script += "[ -e " + ShellQuote(incoming + NativeName(archive.Name)) +
                      " ] && mkdir -p -- " + ShellQuote(dir) + "\n";
        script += MoveIntoPlace(incoming, NativeName(archive.Name));
    }
    script += MoveIntoPlace(incoming, PatchListName);
    remote.Run("sh -s", script);
    at(TPublishStep::Switched);
    finish();
    return report;
}

} // namespace korvane
