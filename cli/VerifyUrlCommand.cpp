/*
 * Runs verify against a published patch set over HTTP. The options become THttpSettings, VerifyUrl
 * does the checking with the shared progress hooks, and the report is printed as lines or JSON in
 * the same shapes as a local verify.
 */
#include "cli/Commands.h"
#include "cli/JsonOutput.h"
#include "cli/ProgressLine.h"
#include "cli/StopSignals.h"
#include "cli/VerifyProgress.h"
#include "model/PatchList.h"
#include "model/ReportFormat.h"
#include "publish/HttpVerify.h"

#include <memory>

namespace korvane::cli {

bool IsUrl(const std::string& text) {
    // rfind with position 0 tests only for a prefix; the match is case-sensitive.
    return text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0;
}

int RunVerifyUrl(const TVerifyUrlOptions& options, TConsole& console) {
    THttpSettings settings;
    settings.Jobs = options.Jobs;
    settings.StallTimeout = options.Timeout;
    settings.Retries = options.Retries;
    settings.CodePage = TCodePage(options.CodePage);
    settings.CaFile = options.CaFile;
    settings.UrlNames = options.UrlNames;

    std::unique_ptr<TProgressLine> progress;
    const TVerifyHooks hooks = VerifyProgressHooks(progress, console, options.Quiet);
    const TRemoteReport report = VerifyUrl(options.Url, settings, hooks);
    // The line exists only once Start has run, hence the test.
    if (progress)
        progress->Clear();

    // Any entry in Entries fails the run, as does a problem with the index itself.
    const bool ok = report.Entries.empty() && report.IndexProblem.empty();
    if (options.Json) {
        TJson document = JsonDocument("verify");
        // Keeps the index URL up to and including its last slash, so "a/b/list" becomes "a/b/".
        // With no slash, rfind gives npos, and npos + 1 is 0, which leaves an empty string.
        document["url"] = report.IndexUrl.substr(0, report.IndexUrl.rfind('/') + 1);
        document["checked"] = report.Checked;
        document["ok"] = ok;
        TJson list = TJson::array();
        if (!report.IndexProblem.empty()) {
            TJson item = TJson::object();
            item["name"] = PatchListName;
            item["problem"] = report.IndexProblem;
            list.push_back(std::move(item));
        }
        for (const auto& entry : report.Entries)
            for (const auto& p : entry.Problems) {
                TJson item = TJson::object();
                PutName(item, "name", entry.Name);
                item["problem"] = p;
                list.push_back(std::move(item));
            }
        document["problems"] = std::move(list);
        PrintJson(console.Out, document);
    } else {
        if (!report.IndexProblem.empty())
            console.Out << report.IndexProblem << '\n';
        for (const auto& entry : report.Entries)
            for (const auto& p : entry.Problems)
                console.Out << entry.Name << ": " << p << '\n';
    }
    // A stop wins over a failed check, after the report has been printed.
    if (const int stopped = StoppedStatus())
        return stopped;
    if (!ok)
        return ExitFailed;
    if (!options.Json && !options.Quiet)
        console.Out << FormatCount(static_cast<int64_t>(report.Checked))
                    << (report.Checked == 1 ? " entry verified\n" : " entries verified\n");
    return ExitOk;
}

} // namespace korvane::cli
