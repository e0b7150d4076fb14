/*
 * Runs the folder and SSH publish and the releases and rollback commands, and prints their
 * results. RunPublish copies the command's options into TPublishOptions, opens DEST and passes
 * hooks to PublishToDestination. In those hooks, Start creates the progress line once totals are
 * known, Progress and ArchiveDone feed it, and Stop polls the stop signal. Afterwards RunPublish
 * clears the line, reports in text or JSON, and maps a stop to its exit status. Releases and
 * rollback open DEST through Opened, call the listing or the switch, and print the outcome.
 */
#include "cli/Commands.h"
#include "cli/ErrorPrefix.h"
#include "cli/JsonOutput.h"
#include "cli/ProgressLine.h"
#include "cli/PublishJson.h"
#include "cli/StopSignals.h"
#include "model/FileUtils.h"
#include "model/WholeNumber.h"
#include "publish/Destination.h"
#include "publish/Publish.h"
#include "publish/Releases.h"

#include <chrono>
#include <cstdio>
#include <memory>

namespace korvane::cli {

namespace {

const char* LayoutName(TPublishLayout layout) {
    return layout == TPublishLayout::Releases ? "releases" : "in-place";
}

// release and previous appear only for the releases layout, while removed_bytes, pending and
// window_ms appear only in place. An empty previous or an unmeasured window becomes JSON null.
TJson PublishJson(const TPublishReport& r, const TPublishOptions& options) {
    TJson document = JsonDocument("publish");
    PutName(document, "project", options.Project);
    PutName(document, "dest", options.Dest);
    document["layout"] = LayoutName(r.Layout);
    document["dry_run"] = r.DryRun;
    document["already_live"] = r.AlreadyLive;
    document["index_crc32"] = Hex32(r.IndexCrc);
    if (r.Layout == TPublishLayout::Releases) {
        document["release"] = r.Release;
        document["previous"] = r.Previous.empty() ? TJson(nullptr) : TJson(r.Previous);
    }
    document["plan"] = PlanJson(r.Plan);
    document["archives"] = ArchiveNamesJson(r.Plan, TDestNames::OfForm(r.DestNames));
    // An empty DestNames is reported as utf-8.
    document["dest_names"] = r.DestNames.empty() ? "utf-8" : r.DestNames;
    document["copied"] = CountJson(r.CopiedFiles, r.CopiedBytes);
    document["linked"] = CountJson(r.LinkedFiles, r.LinkedBytes);
    document["kept"] = CountJson(r.KeptFiles, r.KeptBytes);
    document["removed"] = NamesJson(r.Removed);
    if (r.Layout == TPublishLayout::InPlace) {
        document["removed_bytes"] = r.RemovedBytes;
        document["pending"] = PendingJson(r.Pending);
        document["window_ms"] = r.WindowMeasured ? TJson(r.WindowMs) : TJson(nullptr);
    }
    return document;
}

// An already-live report prints one line and nothing else. Otherwise the output is the copy line,
// a link line for releases, and a kept line if any. Then come either the switch and the removed
// releases (releases layout) or the index replacement, the removed archives and the pending count
// (in place).
void PrintPublish(const TPublishReport& r, std::ostream& out) {
    if (r.AlreadyLive) {
        out << "already live: "
            << (r.Layout == TPublishLayout::Releases ? ReleasesFolder + r.Release
                                                     : std::string("patchlist.xml"))
            << "; nothing to do\n";
        return;
    }
    auto line = [&](const char* verb, int64_t files, int64_t bytes) {
        out << (r.DryRun ? "would " : "") << verb << ' ' << files << " archives, " << bytes
            << " bytes\n";
    };
    // The helper prefixes "would " on a dry run, so the base verb is passed then. For example, it
    // prints "would copy 3 archives, 1200 bytes".
    line(r.DryRun ? "copy" : "copied", r.CopiedFiles, r.CopiedBytes);
    if (r.Layout == TPublishLayout::Releases)
        line(r.DryRun ? "link" : "linked", r.LinkedFiles, r.LinkedBytes);
    if (r.KeptFiles)
        out << "kept " << r.KeptFiles << " archives, " << r.KeptBytes
            << " bytes, copied whole by a stopped run\n";
    if (r.Layout == TPublishLayout::Releases) {
        out << (r.DryRun ? "would switch" : "switched") << " current to " << ReleasesFolder
            << r.Release;
        if (!r.Previous.empty())
            out << " (was " << ReleasesFolder << r.Previous << ')';
        out << '\n';
        for (const auto& id : r.Removed)
            out << (r.DryRun ? "would remove " : "removed ") << ReleasesFolder << id << '\n';
        // Returns so that the in-place lines below are never printed for the releases layout.
        return;
    }
    if (r.DryRun) {
        out << "would rename " << r.Plan.Changed.size()
            << " changed archives in one burst, then replace patchlist.xml\n";
    } else {
        if (r.WindowMeasured) {
            char window[64];
            // Three decimals, so 1.25 ms prints as 1.250.
            std::snprintf(window, sizeof window, "%.3f", r.WindowMs);
            out << "replaced patchlist.xml; changed archives came " << window
                << " ms before their index\n";
        } else {
            out << "replaced patchlist.xml right after the changed archives (on the server; "
                   "the time between was not measured)\n";
        }
    }
    for (const auto& name : r.Removed)
        out << (r.DryRun ? "would remove " : "removed ") << name << '\n';
    if (!r.Pending.empty())
        out << r.Pending.size() << " archives no index lists wait out their grace period\n";
}

// releases and rollback: a local folder must be there.
TDestination Opened(const std::string& text) {
    // Only a folder destination goes through ExistingFolder; other kinds keep the text that
    // OpenDestination produced.
    TDestination dest = OpenDestination(text);
    if (dest.Kind == TDestinationKind::Folder)
        dest.Text = ExistingFolder(text);
    return dest;
}

} // namespace

int RunPublish(const TPublishCommand& command, TConsole& console) {
    TPublishOptions options;
    options.Project = ExistingFolder(command.Project);
    // OpenDestination decides the kind from the text, and options.Dest takes the opened
    // destination's text, which the JSON report names.
    const TDestination dest = OpenDestination(command.Dest);
    options.Dest = dest.Text;
    // Only --in-place changes the layout from TPublishOptions's default.
    if (command.InPlace)
        options.Layout = TPublishLayout::InPlace;
    options.Keep = command.Keep;
    options.Grace = command.Grace;
    options.GraceGiven = command.GraceGiven;
    options.Force = command.Force;
    options.Wait = command.Wait;
    options.DryRun = command.DryRun;
    options.CodePage = TCodePage(command.CodePage);
    options.DestNames = command.DestNames;
    options.Jobs = command.Jobs;

    // Stays null until the publish calls Start. Progress and ArchiveDone dereference it, so they
    // depend on Start coming first.
    std::unique_ptr<TProgressLine> progress;
    TPublishHooks hooks;
    hooks.Start = [&](int64_t files, int64_t bytes) {
        // Draws only when standard error is a terminal and --quiet is off. Otherwise it still
        // counts, but Draw returns at once.
        progress = std::make_unique<TProgressLine>(
            console.Err, console.ErrIsTerminal && !command.Quiet, files, bytes);
    };
    // Redraws are throttled to one per 250 ms. Bytes are always added, but the line is drawn only
    // once the last draw is older than that.
    auto drawn = std::chrono::steady_clock::now();
    hooks.Progress = [&](int64_t bytes) {
        progress->AddBytes(bytes);
        if (std::chrono::steady_clock::now() - drawn > std::chrono::milliseconds(250)) {
            progress->Draw();
            drawn = std::chrono::steady_clock::now();
        }
    };
    hooks.ArchiveDone = [&] { progress->FileDone(); };
    hooks.Stop = [] { return StopSignal() != 0; };
    TPublishReport report;
    try {
        // The second member of the transfer settings is value-initialized; only the SSH command is
        // given.
        report = PublishToDestination(dest, options, {command.SshCommand, {}}, hooks);
    } catch (const EPublishVerify& e) {
        // Why the command stops: on standard error, before the error line.
        if (progress)
            progress->Clear();
        // The line is cleared first so that problem lines do not land on it. The exception is
        // rethrown so the caller's error handling still runs.
        PrintPublishProblems(console.Err, e);
        throw;
    } catch (const std::exception&) {
        // rsync and ssh get the stop signal too, and fail: the stop is what to report.
        if (const int stopped = StoppedStatus())
            return stopped;
        // Reached only when no stop signal is recorded, so the failure itself is the error to
        // report.
        throw;
    }
    if (progress)
        progress->Clear();
    // A run the publish marks as stopped prints no report and exits with the stop status.
    if (report.Stopped)
        return StoppedStatus();
    // A stop that came after the switch: the run finished, and says what went live.
    if (command.Json)
        PrintJson(console.Out, PublishJson(report, options));
    else if (!command.Quiet)
        PrintPublish(report, console.Out);
    // Holds the CRC of the index that another publish made live while this run waited; it is
    // printed as eight lowercase hex digits.
    if (report.ReplacedAfterWait)
        ErrorLine(console.Err) << "this run waited for another publish to DEST, which made index "
                               << Hex8(*report.ReplacedAfterWait, TLetterCase::Lower)
                               << " live; that patch set has now been replaced by this one\n";
    // Checked again after printing. A stop that arrived after the switch still ends with the stop
    // status, but only after the report of what went live.
    if (const int stopped = StoppedStatus()) {
        ErrorLine(console.Err) << "the stop came after the switch: the patch set above is live\n";
        return stopped;
    }
    return ExitOk;
}

int RunReleases(const TReleasesOptions& options, TConsole& console) {
    // The destination text; for a folder, this is the path ExistingFolder returned.
    const TDestination dest = Opened(options.Dest);
    const std::string& folder = dest.Text;
    const auto list =
        ListReleasesAt(dest, {options.SshCommand, {}}, TCodePage(options.CodePage), options.Wait);
    if (options.Json) {
        TJson document = JsonDocument("releases");
        PutName(document, "dest", folder);
        TJson releases = TJson::array();
        for (const auto& r : list) {
            TJson item = TJson::object();
            item["id"] = r.Id;
            item["entries"] = r.Entries;
            item["bytes"] = r.Bytes;
            item["live"] = r.Live;
            releases.push_back(std::move(item));
        }
        document["releases"] = std::move(releases);
        PrintJson(console.Out, document);
        return ExitOk;
    }
    // Tab-separated fields: id, entries, bytes, then "live" or an empty last field, e.g.
    // <id>\t120\t5000\tlive.
    for (const auto& r : list)
        console.Out << r.Id << '\t' << r.Entries << '\t' << r.Bytes << '\t'
                    << (r.Live ? "live" : "") << '\n';
    return ExitOk;
}

int RunRollback(const TRollbackOptions& options, TConsole& console) {
    const TDestination dest = Opened(options.Dest);
    const std::string& folder = dest.Text;
    // RollbackAt does the switch, and result.From and result.To name the releases before and after
    // it.
    const TRollback result = RollbackAt(dest, {options.SshCommand, {}}, options.To, options.Wait);
    if (options.Json) {
        TJson document = JsonDocument("rollback");
        PutName(document, "dest", folder);
        // An empty From becomes JSON null, and the text line leaves out the "(was …)" part.
        document["from"] = result.From.empty() ? TJson(nullptr) : TJson(result.From);
        document["to"] = result.To;
        document["already_live"] = result.AlreadyLive();
        PrintJson(console.Out, document);
    } else if (result.AlreadyLive()) {
        if (!options.Quiet)
            console.Out << "already live: " << ReleasesFolder << result.To << "; nothing to do\n";
    } else if (!options.Quiet) {
        console.Out << "switched current to " << ReleasesFolder << result.To;
        if (!result.From.empty())
            console.Out << " (was " << ReleasesFolder << result.From << ')';
        console.Out << '\n';
    }
    return ExitOk;
}

} // namespace korvane::cli
