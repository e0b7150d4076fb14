#include "cli/CommandTable.h"
#include "cli/Commands.h"
#include "cli/CommonOptions.h"
#include "cli/JsonOutput.h"

#include "cli/ErrorPrefix.h"
#include "model/FileUtils.h"
#include "model/ListRows.h"
#include "model/PatchList.h"
#include "model/ProjectCommit.h"
#include "model/ProjectPrune.h"
#include "model/ReportFormat.h"
#include "model/hashtable.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>

namespace korvane::cli {

int RunPrune(const TPruneOptions& options, TConsole& console) {
    const bool dryRun = options.DryRun;
    // The writer's lock: no other run works here, and taking it completed or removed what an
    // interrupted run left (journal, staging folders), so nothing removed below is live.
    TProjectSession session(ExistingFolder(options.Project), TLockMode::Exclusive, options.Wait,
                            TCodePage(options.CodePage));
    // Without a list every archive would count as an orphan.
    session.Open();
    const std::string& projectDir = session.Folder();

    TPruneResult result = PruneProject(projectDir, session.Entries(), dryRun);
    // In list's order, as every command lists names.
    std::stable_sort(result.Removed.begin(), result.Removed.end(), RowCaptionLess);
    std::stable_sort(result.Failed.begin(), result.Failed.end(),
                     [](const auto& a, const auto& b) { return RowCaptionLess(a.Name, b.Name); });
    for (const auto& failure : result.Failed)
        ErrorLine(console.Err) << failure.Name << ": " << failure.Reason << '\n';
    if (options.Json) {
        TJson document = JsonDocument("prune");
        PutName(document, "project", projectDir);
        document["dry_run"] = dryRun;
        document["removed"] = NamesJson(result.Removed);
        TJson failed = TJson::array();
        for (const auto& failure : result.Failed)
            failed.push_back(FailureJson(failure.Name, failure.Reason));
        document["failed"] = std::move(failed);
        PrintJson(console.Out, document);
    } else if (!options.Quiet) {
        for (const auto& name : result.Removed)
            console.Out << name << '\n';
        console.Out << FormatCount(static_cast<int64_t>(result.Removed.size()))
                    << (dryRun ? " to remove (dry run)\n" : " removed\n");
    }
    return result.Failed.empty() ? ExitOk : ExitFailed;
}

TRunner DeclarePrune(CLI::App& command) {
    auto options = std::make_shared<TPruneOptions>();
    AddPositional(command, "PROJECT", options->Project, "Project folder");
    command.add_flag("-n,--dry-run", options->DryRun, "Only show what would be removed");
    AddJson(command, options->Json);
    AddWait(command, options->Wait);
    AddCodePage(command, options->CodePage);
    AddForceCodePage(command, options->Force);
    AddQuiet(command, options->Quiet, "No list of what is removed and no summary");
    return [options](TConsole& console) {
        CheckCodePage(options->CodePage);
        // Names misread in another code page would make listed archives look like orphans.
        if (!options->DryRun && !options->Force)
            RequireIndexCodePage(options->Project, options->CodePage);
        return RunPrune(*options, console);
    };
}

} // namespace korvane::cli
