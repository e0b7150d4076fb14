#include "publish/SshPublish.h"

#include "model/Exception.h"
#include "model/FileUtils.h"
#include "model/PatchList.h"
#include "publish/DestLock.h"
#include "publish/FolderFiles.h"
#include "publish/Process.h"
#include "publish/PublishSource.h"
#include "publish/Releases.h"
#include "publish/SshDest.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace korvane {

std::optional<TSshTarget> ParseSshTarget(std::string_view text) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 ||
        text.substr(0, colon).find('/') != std::string_view::npos)
        return std::nullopt;
    TSshTarget target;
    target.Host = text.substr(0, colon);
    target.Path = text.substr(colon + 1);
    if (target.Path.empty())
        target.Path = "./";
    if (target.Path.back() != '/')
        target.Path += '/';
    return target;
}

std::string ShellQuote(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::vector<std::string> SshArguments(const std::string& sshCommand) {
    std::vector<std::string> words;
    std::istringstream in(sshCommand.empty() ? std::string("ssh") : sshCommand);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

TPublishReport PublishOverSsh(const TPublishOptions& options, const TSshTarget& target,
                              const std::string& sshCommand, const TPublishHooks& hooks) {
    auto at = [&](TPublishStep step) {
        if (hooks.AtStep)
            hooks.AtStep(step);
    };
    const TRemote remote(target, sshCommand);
    const std::string where = remote.Where();

    const TSshSession session(remote, options.Wait, false);
    const TSshState& state = session.State;
    const std::string& live = state.Live;
    const std::optional<uint32_t>& liveCrc = state.LiveCrc;
    const std::vector<std::string>& ids = state.Ids;
    // The layout DEST holds, as for a folder; a new DEST takes releases.
    const bool inPlace =
        options.Layout ? *options.Layout == TPublishLayout::InPlace : state.Flat && live.empty();
    if (inPlace && !live.empty())
        throw EPublishRefused("\"" + where + "\" holds releases; publish without --in-place");
    if (inPlace)
        return PublishInPlaceOverSsh(options, remote, state, hooks);
    if (state.Flat)
        throw EPublishRefused("\"" + where +
                              "\" holds a patch set clients read directly; publish it --in-place");

    TPublishSource source = OpenPublishSource(options, hooks.Check);
    at(TPublishStep::Verified);
    TPublishReport report;
    report.Layout = TPublishLayout::Releases;
    report.DryRun = options.DryRun;
    report.IndexCrc = source.IndexCrc;

    std::optional<TPublishRecord> record;
    if (!state.RecordText.empty()) {
        try {
            record = ParsePublishRecord(state.RecordText);
        } catch (const std::exception& e) {
            throw EPublishRefused(where + PublishRecordName + ": " + e.what());
        }
    }
    auto liveEntries = NewItemMap<TPatchItem>();
    if (liveCrc)
        ParsePatchList(state.LiveIndex, where + CurrentLink, *liveEntries, options.CodePage);
    if (liveCrc && !options.Force && !(record && record->Knows(*liveCrc)))
        throw EPublishRefused("the live " + std::string(PatchListName) + " on " + target.Host +
                              " is not the one Korvane published last (changed by hand or by "
                              "another tool); --force publishes over it");
    report.Plan = PlanPublish(*source.Entries, liveEntries.get());
    report.Previous = live;

    TPublishRecord next = record.value_or(TPublishRecord{});
    auto writeRecord = [] {
        return "cat > .korvane-publish.tmp && mv -f .korvane-publish.tmp " +
               std::string(PublishRecordName);
    };
    // After the switch: the record, then old releases and staging folders, in one session.
    auto finish = [&](const std::string& id, const std::string& previous) {
        next.Index = source.IndexCrc;
        next.Next.reset();
        next.Release = id;
        next.Previous = previous;
        next.PublishedAt = UnixNow();
        next.Pending.clear();
        auto all = ids;
        if (std::find(all.begin(), all.end(), id) == all.end())
            all.push_back(id);
        std::sort(all.begin(), all.end());
        std::string removal = "cd " + std::string(ReleasesFolder) + " && rm -rf -- .staging-*";
        for (const auto& old : ReleasesBeyond(all, options.Keep, id, previous)) {
            removal += ' ' + ShellQuote(old);
            report.Removed.push_back(old);
        }
        remote.Run(writeRecord() + " && " + removal, FormatPublishRecord(next));
        at(TPublishStep::Recorded);
        at(TPublishStep::Cleaned);
    };
    if (liveCrc == source.IndexCrc) {
        report.AlreadyLive = true;
        report.Release = live;
        if (record && record->Index != source.IndexCrc && !options.DryRun) {
            report.Previous = record->Release != live ? record->Release : record->Previous;
            finish(live, report.Previous);
        }
        return report;
    }

    // A complete release of this index that is not live: a run that stopped before the switch.
    std::string id;
    for (const auto& existing : ids)
        if (existing != live && existing.ends_with('-' + Hex8(source.IndexCrc, TLetterCase::Lower)))
            id = existing;
    if (options.DryRun) {
        if (id.empty()) {
            report.CopiedFiles =
                static_cast<int64_t>(report.Plan.New.size() + report.Plan.Changed.size());
            report.CopiedBytes = TotalBytes(report.Plan.New) + TotalBytes(report.Plan.Changed);
            report.LinkedFiles = static_cast<int64_t>(report.Plan.Unchanged.size());
            report.LinkedBytes = TotalBytes(report.Plan.Unchanged);
            id = MakeReleaseId(UnixNow(), source.IndexCrc);
        }
        report.Release = id;
        auto all = ids;
        all.push_back(id);
        report.Removed = ReleasesBeyond(all, options.Keep, id, live);
        return report;
    }

    if (id.empty()) {
        const std::string staging = ".staging-" + Hex8(source.IndexCrc, TLetterCase::Lower);
        // Only what the index lists, by name: no staging folders or strays of the project.
        std::string files(PatchListName);
        files += '\0';
        source.Entries->ForEach([&](const std::string&, const TPatchItem& item) {
            files += NativeName(item.FileName);
            files += '\0';
        });
        // -s: the paths go to the server's rsync through the protocol, not its shell.
        std::vector<std::string> rsync = {"rsync",
                                          "-rts",
                                          "--from0",
                                          "--files-from=-",
                                          "--partial-dir=.rsync-partial",
                                          "--out-format=%l %n",
                                          "-e",
                                          remote.SshCommandLine()};
        if (!live.empty())
            rsync.push_back("--link-dest=../" + live + "/");
        rsync.push_back(source.Dir);
        rsync.push_back(where + ReleasesFolder + staging + "/");
        const int64_t archives = static_cast<int64_t>(
            report.Plan.New.size() + report.Plan.Changed.size() + report.Plan.Unchanged.size());
        if (hooks.Start)
            hooks.Start(archives, TotalBytes(report.Plan.New) + TotalBytes(report.Plan.Changed) +
                                      TotalBytes(report.Plan.Unchanged));
        const TProcessResult copied = RunProcess(rsync, files, CountArchivesSent(report, hooks));
        if (copied.Status != 0)
            throw Exception("rsync to " + target.Host + " failed: " + copied.Err);
        if (!live.empty()) {
            report.LinkedFiles = static_cast<int64_t>(report.Plan.Unchanged.size());
            report.LinkedBytes = TotalBytes(report.Plan.Unchanged);
        }
        report.KeptFiles = std::max<int64_t>(0, archives - report.CopiedFiles - report.LinkedFiles);
        at(TPublishStep::Copied);
        int64_t time = UnixNow();
        for (id = MakeReleaseId(time, source.IndexCrc);
             !ids.empty() && id.substr(0, 16) <= ids.back().substr(0, 16);)
            id = MakeReleaseId(++time, source.IndexCrc);
        remote.Run(std::string("cd ") + ReleasesFolder + " && rm -rf " + ShellQuote(staging) +
                   "/.rsync-partial && mv -- " + ShellQuote(staging) + ' ' + ShellQuote(id));
    }
    report.Release = id;
    at(TPublishStep::Staged);

    // The record says which index is coming, then a new link is renamed over the old one:
    // readers see one release or the other.
    next.Next = source.IndexCrc;
    remote.Run(writeRecord() + " && ln -sfn " + ShellQuote(ReleasesFolder + id) +
                   " .current-new && mv -T .current-new " + CurrentLink,
               FormatPublishRecord(next));
    at(TPublishStep::Switched);
    finish(id, live);
    return report;
}

} // namespace korvane
