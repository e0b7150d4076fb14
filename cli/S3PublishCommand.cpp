#include "cli/Commands.h"
#include "cli/ErrorPrefix.h"
#include "cli/JsonOutput.h"
#include "cli/ProgressLine.h"
#include "cli/PublishJson.h"
#include "cli/StopSignals.h"
#include "publish/S3Publish.h"

#include <chrono>
#include <cstdio>
#include <iterator>
#include <memory>
#include <mutex>

namespace korvane::cli {

namespace {

// Indexed by TS3Request values. The static_assert breaks the build if Count_ and this table differ
// in length, so a new request kind needs a name here.
constexpr const char* RequestNames[] = {"list", "put", "head", "get", "delete", "multipart"};
static_assert(std::size(RequestNames) == size_t(TS3Request::Count_));

TJson S3PublishJson(const TS3PublishReport& result, const TS3PublishOptions& options) {
    // As a folder's: ending with '/', whatever the command line said.
    const std::string dest = "s3://" + options.Location.Bucket + "/" + options.Location.Prefix;
    const TPublishReport& r = result.Common;
    TJson document = JsonDocument("publish");
    PutName(document, "project", options.Common.Project);
    PutName(document, "dest", dest);
    document["layout"] = "in-place";
    document["dry_run"] = r.DryRun;
    document["already_live"] = r.AlreadyLive;
    document["index_crc32"] = Hex32(r.IndexCrc);
    document["plan"] = PlanJson(r.Plan);
    document["archives"] = ArchiveNamesJson(r.Plan);
    document["copied"] = CountJson(r.CopiedFiles, r.CopiedBytes);
    // What a CDN that keeps archives for a while must invalidate.
    TJson uploaded = TJson::array();
    // New archives followed by changed ones; unchanged archives are not listed.
    for (const auto* list : {&r.Plan.New, &r.Plan.Changed})
        for (const auto& archive : *list) {
            TJson item = TJson::object();
            PutName(item, "name", archive.Name);
            uploaded.push_back(std::move(item));
        }
    document["uploaded"] = std::move(uploaded);
    document["removed"] = NamesJson(r.Removed);
    document["removed_bytes"] = r.RemovedBytes;
    document["pending"] = PendingJson(r.Pending);
    // Always a number here, unlike the folder report, which writes null for an unmeasured window.
    document["window_ms"] = r.WindowMs;
    TJson requests = TJson::object();
    // Each count is keyed by the name at the same index, e.g. {"list": 2, "put": 10, …, "retries":
    // 1}.
    for (size_t i = 0; i < result.Requests.size(); ++i)
        requests[RequestNames[i]] = result.Requests[i];
    requests["retries"] = result.Retries;
    document["requests"] = std::move(requests);
    return document;
}

void PrintS3Publish(const TS3PublishReport& result, std::ostream& out) {
    const TPublishReport& r = result.Common;
    if (r.AlreadyLive) {
        out << "already live: patchlist.xml; nothing to do\n";
        return;
    }
    out << (r.DryRun ? "would upload " : "uploaded ") << r.CopiedFiles << " archives, "
        << r.CopiedBytes << " bytes (" << r.Plan.New.size() << " new, " << r.Plan.Changed.size()
        << " changed, " << r.Plan.Unchanged.size() << " unchanged)\n";
    // Picks one of four lines: a dry run, no changed archive (so no window exists), changed
    // archives already sent by a stopped run (so no window was measured), or the measured window.
    if (r.DryRun) {
        out << "would upload " << r.Plan.Changed.size()
            << " changed archives in one burst, then patchlist.xml\n";
    } else if (r.Plan.Changed.empty()) {
        out << "uploaded patchlist.xml; no archive changed, so none came before its index\n";
    } else if (!r.WindowMeasured) {
        out << "uploaded patchlist.xml; the changed archives were up already (a stopped run "
               "sent them)\n";
    } else {
        char window[64];
        std::snprintf(window, sizeof window, "%.3f", r.WindowMs);
        out << "uploaded patchlist.xml; changed archives came up to " << window
            << " ms before their index\n";
    }
    for (const auto& name : r.Removed)
        out << (r.DryRun ? "would remove " : "removed ") << name << '\n';
    if (!r.Pending.empty())
        out << r.Pending.size() << " archives no index lists wait out their grace period\n";
    // Printed only when at least one request was resent.
    if (result.Retries)
        out << result.Retries << " requests were sent again\n";
}

} // namespace

bool IsS3Destination(const std::string& dest) {
    return dest.rfind("s3://", 0) == 0;
}

int RunPublishS3(const TPublishCommand& command, TConsole& console) {
    TS3PublishOptions options;
    try {
        // ParseS3Url's invalid_argument becomes a usage error carrying the same message.
        options.Location = *ParseS3Url(command.Dest);
    } catch (const std::invalid_argument& e) {
        throw TUsageError(e.what());
    }
    if (command.InPlace || !command.SshCommand.empty())
        throw TUsageError("--in-place and --ssh-command do not apply to s3:// (always in place)");
    // Only the options the S3 publish takes are copied; there are no releases to keep in place.
    options.Common.Project = ExistingFolder(command.Project);
    options.Common.Grace = command.Grace;
    options.Common.Force = command.Force;
    options.Common.Wait = command.Wait;
    options.Common.DryRun = command.DryRun;
    options.Common.CodePage = TCodePage(command.CodePage);
    options.Common.DestNames = command.DestNames;
    options.Common.Jobs = command.Jobs;
    options.CacheControl = command.CacheControl;
    // Errors from the endpoint check or from reading credentials become usage errors.
    try {
        if (!command.Endpoint.empty())
            CheckS3Endpoint(command.Endpoint);
        options.Settings.Credentials = S3CredentialsFromEnvironment();
    } catch (const std::exception& e) {
        throw TUsageError(e.what());
    }
    options.Settings.Endpoint = command.Endpoint;
    options.Settings.Region = S3RegionFromEnvironment();

    std::unique_ptr<TProgressLine> progress;
    TPublishHooks hooks;
    hooks.Start = [&](int64_t files, int64_t bytes) {
        progress = std::make_unique<TProgressLine>(
            console.Err, console.ErrIsTerminal && !command.Quiet, files, bytes);
    };
    // Called from the upload threads: the line is drawn by whichever finishes an archive.
    std::mutex drawMutex;
    auto drawn = std::chrono::steady_clock::now();
    hooks.Progress = [&](int64_t bytes) {
        progress->AddBytes(bytes);
        // AddBytes is atomic and stays outside the lock. Only the time check, Draw and the drawn
        // timestamp are guarded, so two threads never draw at once or race on drawn.
        std::lock_guard lock(drawMutex);
        if (std::chrono::steady_clock::now() - drawn > std::chrono::milliseconds(250)) {
            progress->Draw();
            drawn = std::chrono::steady_clock::now();
        }
    };
    hooks.ArchiveDone = [&] { progress->FileDone(); };
    hooks.Stop = [] { return StopSignal() != 0; };
    TS3PublishReport report;
    try {
        report = PublishToS3(options, hooks);
    } catch (const EPublishVerify& e) {
        // Why the command stops: on standard error, before the error line.
        if (progress)
            progress->Clear();
        PrintPublishProblems(console.Err, e);
        throw;
    } catch (const std::exception&) {
        // The line is cleared here too, so a stop status or a rethrown error does not print onto
        // the progress line.
        if (progress)
            progress->Clear();
        if (const int stopped = StoppedStatus())
            return stopped;
        throw;
    }
    if (progress)
        progress->Clear();
    // A run marked as stopped prints no report and exits with the stop status.
    if (report.Common.Stopped)
        return StoppedStatus();
    // A stop that came after the switch (the burst is not cut): the run finished, and says
    // what went live.
    if (command.Json)
        PrintJson(console.Out, S3PublishJson(report, options));
    else if (!command.Quiet)
        PrintS3Publish(report, console.Out);
    // A stop recorded after the switch is reported after the summary and still sets the exit
    // status.
    if (const int stopped = StoppedStatus()) {
        ErrorLine(console.Err) << "the stop came after the switch: the patch set above is live\n";
        return stopped;
    }
    return ExitOk;
}

} // namespace korvane::cli
