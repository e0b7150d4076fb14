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
    const TCodePage page(codePage);
    TProjectSession before(oldDir, TLockMode::Shared, wait, page);
    TProjectSession after(newDir, TLockMode::Shared, wait, page);
    before.RequireIndex();
    after.RequireIndex();
    before.ReadIndex();
    after.ReadIndex();

    const TChangeReport report = DiffProjects(before.Entries(), after.Entries());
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
