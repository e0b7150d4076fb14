#include "cli/Commands.h"

#include "model/FileUtils.h"
#include "model/ListRows.h"
#include "model/PatchList.h"

#include <algorithm>
#include <cerrno>

namespace korvane::cli {

std::string ExistingFolder(const std::string& path) {
    if (path.empty() || !DirectoryExists(path))
        throw TUsageError("Folder \"" + path + "\" does not exist");
    return IncludeTrailingPathDelimiter(ExpandFileName(path));
}

void RequirePatchList(const std::string& projectFolder) {
    // The engine reads a missing list as an empty project; here it is a wrong folder.
    const std::string path = projectFolder + PatchListName;
    if (!FileExists(path))
        throw TUsageError("Cannot open file \"" + path + "\". " + SysErrorMessage(ENOENT));
}

std::vector<const TPatchItem*> RowsInListOrder(const tStringHash<TPatchItem>& project) {
    std::vector<const TPatchItem*> rows;
    project.ForEach([&](const std::string&, const TPatchItem& item) { rows.push_back(&item); });
    std::sort(rows.begin(), rows.end(), [](const TPatchItem* a, const TPatchItem* b) {
        return RowCaptionLess(a->Original().FileName, b->Original().FileName);
    });
    return rows;
}

} // namespace korvane::cli
