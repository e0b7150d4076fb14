#pragma once

#include "cli/Commands.h"
#include "cli/LeftOutReport.h"
#include "model/LeftOut.h"
#include "workers/BuildEnding.h"

#include <string>
#include <vector>

namespace korvane::cli {

// The outcome of a command that builds (new, add, sync, and merge of their shards): counts
// and every file that failed with its reason. A failure is named on standard error as it is
// added; Finish prints the summary line, or with json the whole report, on standard output.
class TBuildReport {
public:
    TBuildReport(std::string command, bool json, bool quiet, TConsole& console);

    TBuildTally Tally;
    std::vector<std::string> Removed; // relative names; sync only
    bool CountsRemoved = false;       // the summary names the removed entries

    // name: relative to the input, as standard error and the report name the file.
    void Fail(const std::string& name, const std::string& reason);

    // What the scan of inputDir left out: failed files too, named one line per folder and
    // reason (see ReportLeftOut).
    void LeftOut(const std::vector<TLeftOut>& skipped, const std::string& inputDir);
    // The same for names already relative to the input.
    void LeftOut(const std::vector<TLeftOutName>& skipped);

    // Summary (unless quiet and not JSON); ExitFailed when any file failed, else ExitOk.
    // inputDir is empty where no input was read (merge).
    int Finish(const std::string& projectDir, const std::string& inputDir);

private:
    struct TFailure {
        std::string Name;
        std::string Reason;
    };
    std::string FCommand;
    bool FJson = false;
    bool FQuiet = false;
    TConsole& FConsole;
    std::vector<TFailure> FFailed;
};

} // namespace korvane::cli
