/*
 * Merges the shards built into a project into its index under an exclusive lock, then reports what
 * was merged, left out or failed through TBuildReport. A shard error becomes a usage failure, with
 * each line of its message on its own prefixed error line.
 */
#include "cli/BuildReport.h"
#include "cli/CommandTable.h"
#include "cli/Commands.h"
#include "cli/CommonOptions.h"

#include "cli/ErrorPrefix.h"
#include "cli/LeftOutReport.h"
#include "workers/InputScan.h"
#include "workers/ShardMerge.h"

#include <CLI/CLI.hpp>

#include <memory>

namespace korvane::cli {

namespace {

int Merge(TProjectSession& session, const TMergeOptions& options, TConsole& console) {
    const TShardMergeResult merged = MergeShards(session);
    // A nonzero commit status ends the run here, before any report is printed.
    if (const int status = CommitStatus(merged.Outcome, console))
        return status;
    TBuildReport report("merge", options.Json, options.Quiet, console);
    std::vector<TLeftOutName> skipped;
    for (const auto& skip : merged.Skipped)
        skipped.push_back({RelativeInputName({}, skip.Name), skip.Reason});
    report.LeftOut(skipped);
    for (const auto& f : merged.Failed)
        report.Fail(f.Name, f.Reason);
    report.Tally = merged.Tally;
    return report.Finish(session.Folder(), {});
}

} // namespace

int RunMerge(const TMergeOptions& options, TConsole& console) {
    TProjectSession session(ExistingFolder(options.Project), TLockMode::Exclusive, options.Wait,
                            TCodePage(options.CodePage));
    try {
        return Merge(session, options, console);
    } catch (const EShardError& e) {
        const std::string text = e.what();
        // Splits the message at each '\n': "a\nb" prints two lines, and an empty message prints
        // one line with the prefix alone.
        for (size_t i = 0; i <= text.size();) {
            const size_t end = std::min(text.find('\n', i), text.size());
            ErrorLine(console.Err) << text.substr(i, end - i) << '\n';
            i = end + 1;
        }
        return ExitUsage;
    }
}

TRunner DeclareMerge(CLI::App& command) {
    auto options = std::make_shared<TMergeOptions>();
    AddPositional(command, "PROJECT", options->Project, "Project folder the shards built into");
    AddQuiet(command, options->Quiet, "No summary");
    AddWait(command, options->Wait);
    AddCodePage(command, options->CodePage);
    AddVerbose(command, options->Verbose);
    AddForceCodePage(command, options->Force);
    AddJson(command, options->Json, "Summary and failed files as JSON on stdout");
    return [options](TConsole& console) {
        CheckCodePage(options->CodePage);
        // Set before the run so that ReportLeftOut names every left-out file instead of one line
        // per group.
        console.Verbose = options->Verbose;
        // The index is written back in --codepage: names written in another would change.
        if (!options->Force)
            RequireIndexCodePage(options->Project, options->CodePage);
        return RunMerge(*options, console);
    };
}

} // namespace korvane::cli
