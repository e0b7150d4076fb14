#include "cli/BuildCommand.h"
#include "cli/Commands.h"

#include "model/PatchList.h"
#include "model/ProjectCommit.h"
#include "model/hashtable.h"

namespace korvane::cli {

int RunSync(const TBuildOptions& options, TConsole& console) {
    const std::string projectDir = ExistingFolder(options.Project);
    const std::string inputDir = ExistingFolder(options.Input);
    const TProjectLock lock(projectDir, TLockMode::Exclusive, options.Wait);
    RequirePatchList(projectDir);
    auto project = NewItemMap<TPatchItem>();
    LoadPatchList(projectDir, *project, options.CodePage);
    // add, and the entries whose originals are gone leave in the same commit.
    return Build(options, inputDir, lock, *project, !options.Force, nullptr, true, "sync", console);
}

} // namespace korvane::cli
