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
#include <stdexcept>

namespace korvane {

std::optional<TSshTarget> ParseSshTarget(std::string_view text) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 ||
        text.substr(0, colon).find('/') != std::string_view::npos)
        return std::nullopt;
    TSshTarget target;
    target.Host = text.substr(0, colon);
    target.Path = text.substr(colon + 1);
    const std::string shown(text);
    // ssh and rsync would read "-oProxyCommand=..." as an option, whatever follows it.
    if (target.Host[0] == '-' || target.Host.find_first_of(" \t\n\r'\"\\") != std::string::npos)
        throw std::invalid_argument("\"" + shown + "\": not a host name");
    // rsync reads HOST::PATH as its daemon's module, ssh never sees it.
    if (target.Path.starts_with(':'))
        throw std::invalid_argument("\"" + shown +
                                    "\": rsync daemon addresses (HOST::MODULE) are not supported");
    if (target.Path.empty())
        throw std::invalid_argument("\"" + shown + "\": no folder after the ':' (write " +
                                    target.Host + ":. for the login's home folder)");
    // The remote shell expands "~/" to the login's home folder, where relative paths start.
    if (target.Path == "~")
        target.Path = ".";
    else if (target.Path.starts_with("~/"))
        target.Path.erase(0, 2);
    else if (target.Path.starts_with('~'))
        throw std::invalid_argument("\"" + shown +
                                    "\": another user's home folder (~USER) is not supported");
    if (target.Path.empty())
        target.Path = ".";
    if (target.Path.back() != '/')
        target.Path += '/';
    return target;
}

bool IsRemoteDestination(std::string_view text) {
    const size_t colon = text.find(':');
    return colon != std::string_view::npos && colon != 0 &&
           text.substr(0, colon).find('/') == std::string_view::npos;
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
    // As rsync splits its -e: words at spaces, '...' and "..." keep spaces, a quote doubled
    // inside its own quotes is one quote character.
    const std::string text = sshCommand.empty() ? std::string("ssh") : sshCommand;
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        std::string word;
        char quote = 0;
        for (; i < text.size() && (quote || text[i] != ' '); ++i) {
            const char c = text[i];
            if (c == '\'' || c == '"') {
                if (!quote) {
                    quote = c;
                    continue;
                }
                if (c == quote) {
                    if (i + 1 < text.size() && text[i + 1] == quote) {
                        word += c;
                        ++i;
                    } else {
                        quote = 0;
                    }
                    continue;
                }
            }
            word += c;
        }
        if (quote)
            throw std::invalid_argument("--ssh-command: a quote is not closed: " + text);
        words.push_back(std::move(word));
    }
    if (words.empty())
        throw std::invalid_argument("--ssh-command is empty");
    return words;
}

TPublishReport PublishOverSsh(const TPublishOptions& options, const TSshTarget& target,
                              const std::string& sshCommand, const TPublishHooks& hooks) {
    auto at = [&](TPublishStep step) {
        if (hooks.AtStep)
            hooks.AtStep(step);
    };
    auto stopped = [&] { return hooks.Stop && hooks.Stop(); };
    const TRemote remote(target, sshCommand);
    const std::string where = remote.Where();

    // The project first: a run refused for it, like a dry run, leaves no trace on the server.
    TPublishSource source = OpenPublishSource(options);
    VerifyPublishSource(source, options, hooks.Check);
    const TSshSession session(remote, options.Wait, false,
                              options.DryRun ? TSessionMode::MayBeMissing : TSessionMode::Create);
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
        return PublishInPlaceOverSsh(options, source, remote, state, hooks);
    if (state.Flat)
        throw EPublishRefused("\"" + where +
                              "\" holds a patch set clients read directly; publish it --in-place");

    at(TPublishStep::Verified);
    TPublishReport report;
    report.Layout = TPublishLayout::Releases;
    report.DryRun = options.DryRun;
    report.IndexCrc = source.IndexCrc;

    const std::optional<TPublishRecord> record = RemoteRecord(remote, state);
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

    // The index is written from the bytes checked here and compared by its cksum before it
    // can go live: rsync's quick check (size and second) cannot tell two indexes apart.
    const std::string indexCheck = " && [ \"$(cksum < " + std::string(PatchListName) + ")\" = '" +
                                   PosixCksum(source.IndexBytes) +
                                   "' ] || { echo 'the index copied is not the one sent' >&2; "
                                   "exit 1; }";
    if (id.empty()) {
        const std::string staging = ".staging-" + Hex8(source.IndexCrc, TLetterCase::Lower);
        const std::string folder = ReleasesFolder + staging + "/";
        std::vector<TArchiveRef> fresh = report.Plan.New;
        fresh.insert(fresh.end(), report.Plan.Changed.begin(), report.Plan.Changed.end());
        const int64_t archives = static_cast<int64_t>(fresh.size() + report.Plan.Unchanged.size());
        if (hooks.Start)
            hooks.Start(archives, TotalBytes(fresh) + TotalBytes(report.Plan.Unchanged));
        // releases/ made, never through a link; rsync gets DEST's path as given, so the check
        // runs in a subshell.
        const std::string prepare = "(cd " + remote.Path() + " || exit 1\n" + InsideFunction +
                                    "inside " + ShellQuote(folder + "x") + ") && mkdir -p " +
                                    remote.Path(folder);
        // Unchanged archives by name from the live release (hard links); new and changed ones
        // by their bytes, so that an archive of the same size and second is still sent.
        // The live index gives their CRC: the size says the file is whole, whatever its time
        // (without -t, a time that differs does not turn a link into a copy).
        std::vector<std::string> linkDest = {"--size-only"};
        if (!live.empty())
            linkDest.push_back("--link-dest=../" + live + "/");
        const TRsyncSent unchanged = SendArchives(remote, source.Dir, report.Plan.Unchanged, folder,
                                                  linkDest, prepare, hooks);
        TRsyncSent sent;
        if (!unchanged.Stopped)
            sent = SendArchives(remote, source.Dir, fresh, folder, {"-t", "--checksum"}, prepare,
                                hooks);
        report.CopiedFiles = unchanged.Files + sent.Files;
        report.CopiedBytes = unchanged.Bytes + sent.Bytes;
        if (!live.empty()) {
            report.LinkedFiles =
                static_cast<int64_t>(report.Plan.Unchanged.size()) - unchanged.Files;
            report.LinkedBytes = TotalBytes(report.Plan.Unchanged) - unchanged.Bytes;
        }
        report.KeptFiles = std::max<int64_t>(0, archives - report.CopiedFiles - report.LinkedFiles);
        report.KeptBytes =
            std::max<int64_t>(0, TotalBytes(fresh) + TotalBytes(report.Plan.Unchanged) -
                                     report.CopiedBytes - report.LinkedBytes);
        if (unchanged.Stopped || sent.Stopped || stopped()) {
            report.Stopped = true;
            return report;
        }
        at(TPublishStep::Copied);
        int64_t time = UnixNow();
        for (id = MakeReleaseId(time, source.IndexCrc);
             !ids.empty() && id.substr(0, 16) <= ids.back().substr(0, 16);)
            id = MakeReleaseId(++time, source.IndexCrc);
        remote.Run(std::string("cd ") + ReleasesFolder + ShellQuote(staging) +
                       " && rm -rf .rsync-partial && cat > " + PatchListName + indexCheck +
                       " && cd .. && mv -- " + ShellQuote(staging) + ' ' + ShellQuote(id),
                   source.IndexBytes);
    } else {
        // A release a stopped run finished: its index is checked like a new one's.
        remote.Run(std::string("cd ") + ReleasesFolder + ShellQuote(id) + indexCheck);
    }
    report.Release = id;
    at(TPublishStep::Staged);
    if (stopped()) {
        report.Stopped = true;
        return report;
    }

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
