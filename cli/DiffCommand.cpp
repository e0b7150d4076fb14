/*
 * Compares the indexes of two project folders and reports each file's change and the download
 * sizes, as text or as JSON. Both projects are opened with shared locks and the same code page.
 * Each must have an index before either is read, and DiffProjects then builds the report from the
 * two entry maps.
 */
#include "cli/ChangeReportOutput.h"
#include "cli/CommandTable.h"
#include "cli/Commands.h"
#include "cli/CommonOptions.h"
#include "cli/JsonOutput.h"

#include "model/PatchList.h"
#include "model/ProjectCommit.h"
#include "model/ProjectDiff.h"
#include "model/ReportFormat.h"
#include "model/hashtable.h"

#include <CLI/CLI.hpp>

#include <memory>

namespace korvane::cli {

int RunDiff(const TDiffOptions& options, TConsole& console) {
    const std::string oldDir = ExistingFolder(options.OldProject);
    const std::string newDir = ExistingFolder(options.NewProject);
    const TCodePage page(options.CodePage);
    // Shared locks are used because both projects are only read; both stay held until the function
    // returns.
    TProjectSession before(oldDir, TLockMode::Shared, options.Wait, page);
    TProjectSession after(newDir, TLockMode::Shared, options.Wait, page);
    // Both indexes are required before either is read, so a project without one fails the command
    // before any reading starts.
    before.RequireIndex();
    after.RequireIndex();
    before.ReadIndex();
    after.ReadIndex();

    const TChangeReport report = DiffProjects(before.Entries(), after.Entries());
    if (options.Json) {
        TJson document = JsonDocument("diff");
        PutName(document, "old", oldDir);
        PutName(document, "new", newDir);
        document["files"] = ChangeItemsJson(report, false);
        TJson totals = ChangeCountsJson(report);
        // left_out is dropped because comparing two indexes scans no input folder.
        totals.erase("left_out");
        // download_bytes is what clients fetch for the changes, and full_download_bytes is the
        // size of every archive, as the text line puts it.
        totals["download_bytes"] = report.Bytes;
        totals["full_download_bytes"] = report.FullBytes;
        document["totals"] = std::move(totals);
        PrintJson(console.Out, document);
        return ExitOk;
    }
    PrintChangeLines(report, console.Out);
    // The summary line gives the change counts followed by "; clients download X of Y".
    console.Out << ChangeCounts(report) << "; clients download " << FormatReportSize(report.Bytes)
                << " of " << FormatReportSize(report.FullBytes) << '\n';
    return ExitOk;
}

TRunner DeclareDiff(CLI::App& command) {
    auto options = std::make_shared<TDiffOptions>();
    AddPositional(command, "OLD", options->OldProject, "Project folder of the previous release");
    AddPositional(command, "NEW", options->NewProject, "Project folder of the new release");
    AddJson(command, options->Json);
    AddWait(command, options->Wait);
    AddCodePage(command, options->CodePage);
    return [options](TConsole& console) {
        CheckCodePage(options->CodePage);
        return RunDiff(*options, console);
    };
}

} // namespace korvane::cli
