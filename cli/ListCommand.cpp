#include "cli/Commands.h"

#include "model/ListRows.h"
#include "model/PatchList.h"
#include "model/hashtable.h"

namespace korvane::cli {

int RunList(const std::string& project, const std::string& codePage, TConsole& console) {
    const std::string projectDir = ExistingFolder(project);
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
