/*
 * Collects a build command's failures and counts and prints them. Each failure goes to standard
 * error when it is added; Finish prints the summary or the JSON document and picks the exit
 * status. Left-out files are recorded as failures, so a scan that left out any file ends with
 * ExitFailed.
 */
#include "cli/BuildReport.h"

#include "cli/ErrorPrefix.h"
#include "cli/JsonOutput.h"
#include "cli/LeftOutReport.h"
#include "workers/InputScan.h"

namespace korvane::cli {

TBuildReport::TBuildReport(std::string command, bool json, bool quiet, TConsole& console)
    : FCommand(std::move(command)), FJson(json), FQuiet(quiet), FConsole(console) {}

void TBuildReport::Fail(const std::string& name, const std::string& reason) {
    ErrorLine(FConsole.Err) << name << ": " << reason << "\n";
    FFailed.push_back({name, reason});
}

void TBuildReport::LeftOut(const std::vector<TLeftOut>& skipped, const std::string& inputDir) {
    std::vector<TLeftOutName> names;
    for (const auto& skip : skipped) {
        // Each skipped path gets two names: one for the grouped standard-error report, and the
        // input-relative one for the summary and JSON failure list.
        names.push_back({LeftOutName(inputDir, skip.Path), skip.Reason});
        FFailed.push_back({RelativeInputName(inputDir, skip.Path), skip.Reason});
    }
    ReportLeftOut(names, FConsole);
}

void TBuildReport::LeftOut(const std::vector<TLeftOutName>& skipped) {
    for (const auto& skip : skipped)
        FFailed.push_back({skip.Name, skip.Reason});
    ReportLeftOut(skipped, FConsole);
}

int TBuildReport::Finish(const std::string& projectDir, const std::string& inputDir) {
    if (FJson) {
        TJson document = JsonDocument(FCommand);
        PutName(document, "project", projectDir);
        if (!inputDir.empty())
            PutName(document, "input", inputDir);
        document["built"] = Tally.Built;
        document["unchanged"] = Tally.Unchanged;
        // removed and removed_files appear only when CountsRemoved is set, which Build does for
        // sync.
        if (CountsRemoved)
            document["removed"] = Removed.size();
        // The failed count includes left-out files: 2 left out and 1 build failure give "failed":
        // 3 and ExitFailed.
        document["failed"] = FFailed.size();
        if (CountsRemoved)
            document["removed_files"] = NamesJson(Removed);
        TJson failed = TJson::array();
        for (const auto& f : FFailed)
            failed.push_back(FailureJson(f.Name, f.Reason));
        document["failed_files"] = std::move(failed);
        PrintJson(FConsole.Out, document);
    } else if (!FQuiet) {
        FConsole.Out << TallyText(Tally);
        if (CountsRemoved)
            FConsole.Out << Removed.size() << " removed, ";
        FConsole.Out << FFailed.size() << " failed\n";
    }
    return FFailed.empty() ? ExitOk : ExitFailed;
}

} // namespace korvane::cli
