#include "cli/Commands.h"

#include "cli/ErrorPrefix.h"
#include "cli/StopSignals.h"
#include "model/PatchList.h"
#include "model/ProjectCommit.h"
#include "model/hashtable.h"

#include <memory>

namespace korvane::cli {

int RunDelete(const std::string& project, const std::vector<std::string>& names, TConsole& console,
              bool wait, const std::string& codePage) {
    const std::string projectDir = ExistingFolder(project);
    const TProjectLock lock(projectDir, TLockMode::Exclusive, wait);
    RequirePatchList(projectDir);
    auto map = NewItemMap<TPatchItem>();
    LoadPatchList(projectDir, *map, codePage);

    // Every name must be known before anything is touched.
    bool unknown = false;
    for (const auto& name : names)
        if (!map->Exists(name)) {
            ErrorLine(console.Err) << "no entry named \"" << name << "\"\n";
            unknown = true;
        }
    if (unknown)
        return ExitUsage;

    // The list without the entries and the deletion of their archives are one commit.
    TProjectCommit commit(lock);
    for (const auto& name : names)
        if (const std::unique_ptr<TPatchItem> item{map->Remove(name)}) // a name given twice
            commit.DeleteArchive(item->FileName);                      // is taken once
    commit.CodePage = codePage;
    commit.Cancelled = [] { return StopSignal() != 0; };
    if (!commit.Commit(*map))
        return StoppedStatus();
    return StoppedStatus();
}

} // namespace korvane::cli
