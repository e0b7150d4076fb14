#include "cli/BuildCommand.h"
#include "cli/Commands.h"

#include "model/PatchList.h"
#include "model/hashtable.h"

namespace korvane::cli {

int RunSync(const TBuildOptions& options, TConsole& console) {
    const std::string projectDir = ExistingFolder(options.Project);
    const std::string inputDir = ExistingFolder(options.Input);
    RequirePatchList(projectDir);
    auto project = NewItemMap<TPatchItem>();
    LoadPatchList(projectDir, *project);
    // add, and the entries whose originals are gone leave in the same list write.
    return Build(options, inputDir, projectDir, *project, !options.Force, true, "sync", console);
}

} // namespace korvane::cli
