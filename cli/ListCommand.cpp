#include "cli/Commands.h"

#include "model/ListRows.h"
#include "model/PatchList.h"
#include "model/hashtable.h"

#include <algorithm>

namespace korvane::cli {

int RunList(const std::string& project, TConsole& console) {
    const std::string projectDir = ExistingFolder(project);
    RequirePatchList(projectDir);
    auto map = NewItemMap<TPatchItem>();
    LoadPatchList(projectDir, *map);

    std::vector<const TPatchItem*> rows;
    map->ForEach([&](const std::string&, const TPatchItem& item) { rows.push_back(&item); });
    // The window's row order; equal captions (never the same key) then by their bytes.
    std::sort(rows.begin(), rows.end(), [](const TPatchItem* a, const TPatchItem* b) {
        const std::string& x = a->Original().FileName;
        const std::string& y = b->Original().FileName;
        if (RowCaptionLess(x, y))
            return true;
        return !RowCaptionLess(y, x) && x < y;
    });
    for (const TPatchItem* item : rows)
        console.Out << item->Original().FileName << '\t' << FormatFileSize(item->Original().Size)
                    << '\t' << FormatRatio(*item) << '\n';
    return ExitOk;
}

} // namespace korvane::cli
