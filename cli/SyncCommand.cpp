#include "cli/BuildCommand.h"
#include "cli/Commands.h"

#include "model/PatchList.h"
#include "model/ProjectCommit.h"
#include "model/hashtable.h"

namespace korvane::cli {

int RunSync(const TBuildOptions& options, TConsole& console) {
    if (options.DryRun)
        return RunPlan(options, console); // what the sync would do, under a reader's lock
    const std::string projectDir = ExistingFolder(options.Project);
    const std::string inputDir = ExistingFolder(options.Input);
    TProjectSession session(projectDir, TLockMode::Exclusive, options.Wait,
                            TCodePage(options.CodePage));
    session.Open();
    // add, and the entries whose originals are gone leave in the same commit.
    TBuildStart start;
    start.Kind = TBuildKind::Sync;
    return Build(options, inputDir, session, start, console);
}

} // namespace korvane::cli
