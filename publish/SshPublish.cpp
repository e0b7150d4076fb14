#include "publish/SshPublish.h"

#include "model/Exception.h"
#include "model/FileUtils.h"
#include "model/PatchList.h"
#include "publish/DestLock.h"
#include "publish/FolderFiles.h"
#include "publish/Process.h"
#include "publish/PublishSource.h"
#include "publish/Releases.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace korvane {

namespace {

// The exit status flock gives when another publish holds the destination.
constexpr int InUseStatus = 75;

class TRemote {
public:
    TRemote(const TSshTarget& target, const std::string& sshCommand)
        : FTarget(target), FSsh(SshArguments(sshCommand)) {}

    // A shell command on the server; raises Exception with its error text on failure.
    std::string Run(const std::string& script, std::string_view input = {}) const {
        const TProcessResult result = RunProcess(Argv(script), input);
        if (result.Status != 0)
            throw Exception("On " + FTarget.Host + ": " + Trimmed(result.Err, script));
        return result.Out;
    }
    std::vector<std::string> Argv(const std::string& script) const {
        std::vector<std::string> argv = FSsh;
        argv.push_back(FTarget.Host);
        argv.push_back(script); // ssh hands it to the login shell: every path in it is quoted
        return argv;
    }
    std::string Path(std::string_view relative = {}) const {
        return ShellQuote(FTarget.Path + std::string(relative));
    }
    const std::vector<std::string>& Ssh() const { return FSsh; }

private:
    static std::string Trimmed(std::string text, const std::string& script) {
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        return text.empty() ? "the command failed: " + script : text;
    }

    TSshTarget FTarget;
    std::vector<std::string> FSsh;
};

std::string SshCommandLine(const std::vector<std::string>& ssh) {
    // rsync splits -e itself at spaces, as the option was given.
    std::string line;
    for (const auto& word : ssh)
        line += (line.empty() ? "" : " ") + word;
    return line;
}

} // namespace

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
    if (options.Layout == TPublishLayout::InPlace)
        throw EPublishRefused("an SSH destination takes the releases layout, not --in-place");
    auto at = [&](TPublishStep step) {
        if (hooks.AtStep)
            hooks.AtStep(step);
    };
    const TRemote remote(target, sshCommand);
    const std::string where = target.Host + ":" + target.Path;

    // One session holds the lock (flock, for as long as this runs: when this program ends
    // however it ends, ssh ends and the lock goes with it) and reports the destination's
    // state, since every session costs a round trip and a login.
    const std::string state = "echo locked\n"
                              "[ -e patchlist.xml ] && echo flat\n"
                              "l=$(readlink current 2>/dev/null) && echo \"live $l\"\n"
                              "for d in releases/*; do [ -d \"$d\" ] && [ ! -L \"$d\" ] && "
                              "echo \"release ${d#releases/}\"; done\n"
                              "if [ -f .korvane-publish ]; then echo \"record $(wc -c < "
                              ".korvane-publish)\"; cat .korvane-publish; fi\n"
                              "if [ -n \"$l\" ] && [ -f \"$l/patchlist.xml\" ]; then echo \"index "
                              "$(wc -c < \"$l/patchlist.xml\")\"; cat \"$l/patchlist.xml\"; fi\n"
                              "echo end\n"
                              "exec cat >/dev/null\n";
    TBackgroundProcess session(remote.Argv(
        "mkdir -p " + remote.Path(ReleasesFolder) + " && cd " + remote.Path() + " && exec flock " +
        (options.Wait ? std::string() : "-n -E " + std::to_string(InUseStatus) + " ") +
        DestLockName + " sh -c " + ShellQuote(state)));
    if (session.ReadLine() != "locked") {
        if (session.Finish() == InUseStatus)
            throw EPublishInUse("\"" + where + "\" is in use by another publish");
        throw Exception("On " + target.Host + ": cannot lock " + target.Path + ": " +
                        session.ErrorText());
    }
    bool flat = false;
    std::string live, recordText, liveIndex;
    std::optional<uint32_t> liveCrc;
    std::vector<std::string> ids;
    for (std::string line = session.ReadLine(); line != "end"; line = session.ReadLine()) {
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "flat")
            flat = true;
        else if (key == "live")
            live = ExtractFileName(value);
        else if (key == "release")
            ids.push_back(value);
        else if (key == "record")
            recordText = session.ReadBytes(std::strtoull(value.c_str(), nullptr, 10));
        else if (key == "index") {
            liveIndex = session.ReadBytes(std::strtoull(value.c_str(), nullptr, 10));
            liveCrc = BytesCrc32(liveIndex);
        } else
            throw Exception("On " + target.Host + ": the state of " + target.Path +
                            " cannot be read: " + session.ErrorText());
    }
    std::sort(ids.begin(), ids.end());
    if (flat)
        throw EPublishRefused("\"" + where +
                              "\" holds a patch set clients read directly; SSH publishes releases");

    TPublishSource source = OpenPublishSource(options);
    at(TPublishStep::Verified);
    TPublishReport report;
    report.Layout = TPublishLayout::Releases;
    report.DryRun = options.DryRun;
    report.IndexCrc = source.IndexCrc;

    std::optional<TPublishRecord> record;
    if (!recordText.empty()) {
        try {
            record = ParsePublishRecord(recordText);
        } catch (const std::exception& e) {
            throw EPublishRefused(where + PublishRecordName + ": " + e.what());
        }
    }
    auto liveEntries = NewItemMap<TPatchItem>();
    if (liveCrc)
        ParsePatchList(liveIndex, where + CurrentLink, *liveEntries, options.CodePage);
    if (liveCrc && !options.Force && !(record && record->Knows(*liveCrc)))
        throw EPublishRefused("the live " + std::string(PatchListName) + " on " + target.Host +
                              " is not the one Korvane published last (changed by hand or by "
                              "another tool); --force publishes over it");
    report.Plan = PlanPublish(*source.Entries, liveEntries.get());
    report.Previous = live;

    TPublishRecord next = record.value_or(TPublishRecord{});
    auto writeRecord = [&] {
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
        remote.Run("cd " + remote.Path() + " && " + writeRecord() + " && " + removal,
                   FormatPublishRecord(next));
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
        if (existing != live && existing.ends_with('-' + Hex8(source.IndexCrc)))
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
        const std::string staging = ".staging-" + Hex8(source.IndexCrc);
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
                                          SshCommandLine(remote.Ssh())};
        if (!live.empty())
            rsync.push_back("--link-dest=../" + live + "/");
        rsync.push_back(source.Dir);
        rsync.push_back(where + ReleasesFolder + staging + "/");
        const int64_t archives = static_cast<int64_t>(
            report.Plan.New.size() + report.Plan.Changed.size() + report.Plan.Unchanged.size());
        if (hooks.Start)
            hooks.Start(archives, TotalBytes(report.Plan.New) + TotalBytes(report.Plan.Changed) +
                                      TotalBytes(report.Plan.Unchanged));
        const TProcessResult copied = RunProcess(rsync, files, [&](std::string_view line) {
            // "<bytes> <name>" for every file rsync sent; links and files already there are
            // not named.
            if (line.ends_with(".lzma")) {
                const int64_t bytes =
                    std::atoll(std::string(line.substr(0, line.find(' '))).c_str());
                ++report.CopiedFiles;
                report.CopiedBytes += bytes;
                if (hooks.Progress)
                    hooks.Progress(bytes);
                if (hooks.ArchiveDone)
                    hooks.ArchiveDone();
            }
        });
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
        remote.Run("cd " + remote.Path(ReleasesFolder) + " && rm -rf " + ShellQuote(staging) +
                   "/.rsync-partial && mv -- " + ShellQuote(staging) + ' ' + ShellQuote(id));
    }
    report.Release = id;
    at(TPublishStep::Staged);

    // The record says which index is coming, then a new link is renamed over the old one:
    // readers see one release or the other.
    next.Next = source.IndexCrc;
    remote.Run("cd " + remote.Path() + " && " + writeRecord() + " && ln -sfn " +
                   ShellQuote(ReleasesFolder + id) + " .current-new && mv -T .current-new " +
                   CurrentLink,
               FormatPublishRecord(next));
    at(TPublishStep::Switched);
    finish(id, live);
    return report;
}

} // namespace korvane
