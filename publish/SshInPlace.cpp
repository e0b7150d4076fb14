#include "model/EntryName.h"
#include "model/FileUtils.h"
#include "model/PatchList.h"
#include "publish/FolderFiles.h"
#include "publish/GracePeriod.h"
#include "publish/PublishSource.h"
#include "publish/SshDest.h"

#include "model/Exception.h"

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

TPublishReport PublishInPlaceOverSsh(const TPublishOptions& options, const TRemote& remote,
                                     const TSshState& state, const TPublishHooks& hooks) {
    auto at = [&](TPublishStep step) {
        if (hooks.AtStep)
            hooks.AtStep(step);
    };
    const std::string where = remote.Where();
    TPublishSource source = OpenPublishSource(options, hooks.Check);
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
        std::string script = "set -e\n";
        std::vector<TPendingRemoval> later;
        for (const auto& pending : next.Pending) {
            if (pending.Due > now) {
                later.push_back(pending);
            } else if (EntryNameProblem(pending.Name).empty()) {
                script += "rm -f -- " + ShellQuote(NativeName(pending.Name)) + "\n";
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

    // New and changed archives and the index into the incoming folder; files already in
    // place with the same size and time (a stopped run moved them) are not sent again.
    const std::string incoming = IncomingFolder(source.IndexCrc);
    std::string files(PatchListName);
    files += '\0';
    for (const auto* list : {&report.Plan.New, &report.Plan.Changed})
        for (const auto& archive : *list) {
            files += NativeName(archive.Name);
            files += '\0';
        }
    const std::vector<std::string> rsync = {"rsync",
                                            "-rts",
                                            "--from0",
                                            "--files-from=-",
                                            "--partial-dir=.rsync-partial",
                                            "--compare-dest=../",
                                            "--out-format=%l %n",
                                            "-e",
                                            remote.SshCommandLine(),
                                            source.Dir,
                                            where + incoming};
    const int64_t archives =
        static_cast<int64_t>(report.Plan.New.size() + report.Plan.Changed.size());
    if (hooks.Start)
        hooks.Start(archives, TotalBytes(report.Plan.New) + TotalBytes(report.Plan.Changed));
    const TProcessResult copied = RunProcess(rsync, files, CountArchivesSent(report, hooks));
    if (copied.Status != 0)
        throw Exception("rsync to " + remote.Target().Host + " failed: " + copied.Err);
    report.KeptFiles = std::max<int64_t>(0, archives - report.CopiedFiles);
    at(TPublishStep::Copied);

    // What the switch is to remove, in the record before it.
    next.Next = source.IndexCrc;
    next.Pending = removals.Later;
    for (const auto& name : removals.Now)
        next.Pending.push_back({name, 0});
    WriteRemoteRecord(remote, FormatPublishRecord(next));
    at(TPublishStep::Staged);

    // New names first (no index lists them), then the changed ones in one burst, then the
    // index, all in one script on the server.
    std::string script = "set -e\n";
    for (const auto* list : {&report.Plan.New, &report.Plan.Changed})
        for (const auto& archive : *list) {
            const std::string dir = ExtractFileDir(NativeName(archive.Name));
            if (!dir.empty())
                script += "mkdir -p -- " + ShellQuote(dir) + "\n";
        }
    for (const auto* list : {&report.Plan.New, &report.Plan.Changed})
        for (const auto& archive : *list)
            script += MoveIntoPlace(incoming, NativeName(archive.Name));
    script += MoveIntoPlace(incoming, PatchListName);
    remote.Run("sh -s", script);
    at(TPublishStep::Switched);
    finish();
    return report;
}

} // namespace korvane
