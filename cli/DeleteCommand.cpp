#include "cli/Commands.h"

#include "model/DeleteEntries.h"
#include "model/PatchList.h"
#include "model/hashtable.h"

namespace korvane::cli {

int RunDelete(const std::string& project, const std::vector<std::string>& names,
              const std::string& codePage, TConsole& console) {
    const std::string projectDir = ExistingFolder(project);
    RequirePatchList(projectDir);
    auto map = NewItemMap<TPatchItem>();
    LoadPatchList(projectDir, *map, codePage);

    // Every name must be known before anything is touched.
    bool unknown = false;
    for (const auto& name : names)
        if (!map->Exists(name)) {
            console.Err << "korvane-cli: no entry named \"" << name << "\"\n";
            unknown = true;
        }
    if (unknown)
        return ExitUsage;

    auto removal = NewItemMap<TPatchItem>();
    for (const auto& name : names)
        if (TPatchItem* item = map->Remove(name)) // a name given twice is taken once
            removal->Put(item->Original().FileName, item);
    removal->ForEach(
        [&](const std::string&, const TPatchItem& item) { DeleteArchive(projectDir, item); });
    removal.reset();
    SavePatchList(projectDir, *map, codePage);
    return ExitOk;
}

} // namespace korvane::cli
