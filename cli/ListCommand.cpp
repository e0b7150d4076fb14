#include "cli/Commands.h"

#include "model/ListRows.h"
#include "model/PatchList.h"
#include "model/ProjectCommit.h"
#include "model/hashtable.h"

namespace korvane::cli {

int RunList(const std::string& project, TConsole& console, bool wait, const std::string& codePage) {
    const std::string projectDir = ExistingFolder(project);
    const TProjectLock lock(projectDir, TLockMode::Shared, wait);
    RequirePatchList(projectDir);
    auto map = NewItemMap<TPatchItem>();
    LoadPatchList(projectDir, *map, codePage);

    const auto rows = RowsInListOrder(*map);
    for (const TPatchItem* item : rows)
        console.Out << item->Original().FileName << '\t' << FormatFileSize(item->Original().Size)
                    << '\t' << FormatRatio(*item) << '\n';
    return ExitOk;
}

} // namespace korvane::cli
