/*
 * Prints, as text or JSON, what a build from the input folder would do to the project. It opens
 * the project under a shared lock, scans the input with the session's code page, and hands the
 * scan and the project's entries to PlanRelease, which runs its per-item work through the pool.
 * The change report that comes back is printed either as per-file lines and a totals line, or as
 * one JSON document.
 */
#include "cli/ChangeReportOutput.h"
#include "cli/Commands.h"
#include "cli/JsonOutput.h"
#include "workers/WorkPool.h"

#include "model/PatchList.h"
#include "model/ProjectCommit.h"
#include "model/ReportFormat.h"
#include "model/hashtable.h"
#include "workers/InputScan.h"
#include "workers/ReleasePlan.h"

namespace korvane::cli {

// Both paths go through ExistingFolder before the session is made, and the session opens the
// resolved project path.
int RunPlan(const TBuildOptions& options, TConsole& console) {
    const std::string projectDir = ExistingFolder(options.Project);
    const std::string inputDir = ExistingFolder(options.Input);
    TProjectSession session(projectDir, TLockMode::Shared, options.Wait,
                            TCodePage(options.CodePage));
    session.Open();
    // Points into the session, so it is valid only while session lives, which is to the end of
    // this function.
    auto* project = &session.Entries();

    // The scan and the reuse rule of add and sync, so that the plan says what they do.
    const TInputScan scan = ScanInput(inputDir, options.Excludes, projectDir, session.CodePage());
    const TChangeReport report =
        PlanRelease(inputDir, projectDir, scan, *project, options.Level,
                    [&](size_t count, const std::function<void(size_t)>& body) {
                        RunPool(count, options.Jobs, body);
                    });

    if (options.Json) {
        TJson document = JsonDocument("plan");
        PutName(document, "project", projectDir);
        PutName(document, "input", inputDir);
        document["level"] = options.Level;
        document["files"] = ChangeItemsJson(report, true);
        TJson totals = ChangeCountsJson(report);
        // Added to the generic counts object, so the JSON totals carry the same figure the text
        // line ends with.
        totals["bytes_to_compress"] = report.Bytes;
        document["totals"] = std::move(totals);
        PrintJson(console.Out, document);
        return ExitOk;
    }
    PrintChangeLines(report, console.Out);
    console.Out << ChangeCounts(report) << "; " << FormatReportSize(report.Bytes)
                << " to compress\n";
    return ExitOk;
}

} // namespace korvane::cli
