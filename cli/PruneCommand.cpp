#include "cli/Commands.h"
#include "cli/JsonOutput.h"

#include "cli/ErrorPrefix.h"
#include "model/FileUtils.h"
#include "model/ListRows.h"
#include "model/PatchList.h"
#include "model/ProjectCommit.h"
#include "model/ProjectPrune.h"
#include "model/ReportFormat.h"
#include "model/hashtable.h"

#include <algorithm>

namespace korvane::cli {

int RunPrune(const std::string& project, bool dryRun, bool json, bool wait, TConsole& console,
             const std::string& codePage) {
    // The writer's lock: no other run works here, and taking it completed or removed what an
    // interrupted run left (journal, staging folders), so nothing removed below is live.
    TProjectSession session(ExistingFolder(project), TLockMode::Exclusive, wait,
                            TCodePage(codePage));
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
    if (json) {
        TJson document = JsonDocument("prune");
        PutName(document, "project", projectDir);
        document["dry_run"] = dryRun;
        TJson removed = TJson::array();
        for (const auto& name : result.Removed) {
            TJson item = TJson::object();
            PutName(item, "name", name);
            removed.push_back(std::move(item));
        }
        document["removed"] = std::move(removed);
        TJson failed = TJson::array();
        for (const auto& failure : result.Failed)
            failed.push_back(FailureJson(failure.Name, failure.Reason));
        document["failed"] = std::move(failed);
        PrintJson(console.Out, document);
    } else {
        for (const auto& name : result.Removed)
            console.Out << name << '\n';
        console.Out << FormatCount(static_cast<int64_t>(result.Removed.size()))
                    << (dryRun ? " to remove (dry run)\n" : " removed\n");
    }
    return result.Failed.empty() ? ExitOk : ExitFailed;
}

} // namespace korvane::cli
