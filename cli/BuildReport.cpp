#include "cli/BuildReport.h"

#include "cli/ErrorPrefix.h"
#include "cli/JsonOutput.h"

namespace korvane::cli {

TBuildReport::TBuildReport(std::string command, const TBuildOptions& options, TConsole& console)
    : FCommand(std::move(command)), FOptions(options), FConsole(console) {}

void TBuildReport::Fail(const std::string& shown, const std::string& name,
                        const std::string& reason) {
    ErrorLine(FConsole.Err) << shown << ": " << reason << "\n";
    FFailed.push_back({name, reason});
}

int TBuildReport::Finish(const std::string& projectDir, const std::string& inputDir) {
    if (FOptions.Json) {
        TJson document = JsonDocument(FCommand);
        PutName(document, "project", projectDir);
        PutName(document, "input", inputDir);
        document["built"] = Built;
        document["unchanged"] = Unchanged;
        if (CountsRemoved)
            document["removed"] = Removed.size();
        document["failed"] = FFailed.size();
        if (CountsRemoved) {
            TJson removed = TJson::array();
            for (const auto& name : Removed) {
                TJson item = TJson::object();
                PutName(item, "name", name);
                removed.push_back(std::move(item));
            }
            document["removed_files"] = std::move(removed);
        }
        TJson failed = TJson::array();
        for (const auto& f : FFailed)
            failed.push_back(FailureJson(f.Name, f.Reason));
        document["failed_files"] = std::move(failed);
        PrintJson(FConsole.Out, document);
    } else if (!FOptions.Quiet) {
        FConsole.Out << Built << " built, " << Unchanged << " unchanged, ";
        if (CountsRemoved)
            FConsole.Out << Removed.size() << " removed, ";
        FConsole.Out << FFailed.size() << " failed\n";
    }
    return FFailed.empty() ? ExitOk : ExitFailed;
}

} // namespace korvane::cli
