#include "cli/Commands.h"

#include "cli/ErrorPrefix.h"
#include "cli/LeftOutReport.h"
#include "workers/InputScan.h"
#include "workers/ShardMerge.h"

namespace korvane::cli {

namespace {

int Merge(TProjectSession& session, bool quiet, TConsole& console) {
    const TShardMergeResult merged = MergeShards(session);
    if (const int status = CommitStatus(merged.Outcome, console))
        return status;
    std::vector<TLeftOutName> skipped;
    for (const auto& skip : merged.Skipped)
        skipped.push_back({RelativeInputName({}, skip.Name), skip.Reason});
    ReportLeftOut(skipped, console);
    for (const auto& f : merged.Failed)
        ErrorLine(console.Err) << f.Name << ": " << f.Reason << "\n";
    const size_t failed = skipped.size() + merged.Failed.size();
    if (!quiet)
        console.Out << TallyText(merged.Tally) << failed << " failed\n";
    return failed ? ExitFailed : ExitOk;
}

} // namespace

int RunMerge(const std::string& project, bool quiet, bool wait, TConsole& console,
             const std::string& codePage) {
    TProjectSession session(ExistingFolder(project), TLockMode::Exclusive, wait,
                            TCodePage(codePage));
    try {
        return Merge(session, quiet, console);
    } catch (const EShardError& e) {
        const std::string text = e.what();
        for (size_t i = 0; i <= text.size();) {
            const size_t end = std::min(text.find('\n', i), text.size());
            ErrorLine(console.Err) << text.substr(i, end - i) << '\n';
            i = end + 1;
        }
        return ExitUsage;
    }
}

} // namespace korvane::cli
