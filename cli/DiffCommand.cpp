#include "cli/ChangeReportOutput.h"
#include "cli/Commands.h"
#include "cli/JsonOutput.h"

#include "model/PatchList.h"
#include "model/ProjectCommit.h"
#include "model/ProjectDiff.h"
#include "model/ReportFormat.h"
#include "model/hashtable.h"

namespace korvane::cli {

int RunDiff(const std::string& oldProject, const std::string& newProject, bool json, bool wait,
            TConsole& console, const std::string& codePage) {
    const std::string oldDir = ExistingFolder(oldProject);
    const std::string newDir = ExistingFolder(newProject);
    const TProjectLock oldLock(oldDir, TLockMode::Shared, wait);
    const TProjectLock newLock(newDir, TLockMode::Shared, wait);
    RequirePatchList(oldDir);
    RequirePatchList(newDir);
    auto before = NewItemMap<TPatchItem>();
    LoadPatchList(oldDir, *before, codePage);
    auto after = NewItemMap<TPatchItem>();
    LoadPatchList(newDir, *after, codePage);

    const TChangeReport report = DiffProjects(*before, *after);
    if (json) {
        TJson document = JsonDocument("diff");
        PutName(document, "old", oldDir);
        PutName(document, "new", newDir);
        document["files"] = ChangeItemsJson(report, false);
        TJson totals = ChangeCountsJson(report);
        totals.erase("left_out");
        totals["download_bytes"] = report.Bytes;
        totals["full_download_bytes"] = report.FullBytes;
        document["totals"] = std::move(totals);
        PrintJson(console.Out, document);
        return ExitOk;
    }
    PrintChangeLines(report, console.Out);
    console.Out << ChangeCounts(report) << "; clients download " << FormatReportSize(report.Bytes)
                << " of " << FormatReportSize(report.FullBytes) << '\n';
    return ExitOk;
}

} // namespace korvane::cli
