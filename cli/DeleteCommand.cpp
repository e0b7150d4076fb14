#include "cli/Commands.h"

#include "cli/ErrorPrefix.h"
#include "cli/StopSignals.h"
#include "model/FileUtils.h"
#include "model/PatchList.h"
#include "model/ProjectCommit.h"
#include "model/ReportFormat.h"
#include "model/hashtable.h"

#include <algorithm>
#include <memory>

namespace korvane::cli {

int RunDelete(const std::string& project, const std::vector<std::string>& names, TConsole& console,
              bool wait, const std::string& codePage, bool quiet) {
    TProjectSession session(ExistingFolder(project), TLockMode::Exclusive, wait,
                            TCodePage(codePage));
    session.Open();
    auto* map = &session.Entries();

    // A shell user writes '/' between folders; the index keeps '\\'.
    std::vector<std::string> keys;
    for (const std::string& name : names)
        keys.push_back(IndexName(name));
    // Every name must be known before anything is touched.
    bool unknown = false;
    for (const auto& key : keys)
        if (!map->Exists(key)) {
            ErrorLine(console.Err) << "no entry named \"" << key << "\"\n";
            unknown = true;
        }
    if (unknown)
        return ExitUsage;

    // The list without the entries and the deletion of their archives are one commit.
    TProjectCommit commit(session.Lock(), session.CodePage());
    int64_t deleted = 0;
    for (const auto& key : keys)
        if (const std::unique_ptr<TPatchItem> item{map->Remove(key)}) { // a name given twice
            commit.DeleteArchive(item->FileName);                       // is taken once
            ++deleted;
        }
    commit.Cancelled = [] { return StopSignal() != 0; };
    if (const int status = CommitStatus(CommitChange(commit, *map), console))
        return status;
    if (const int stopped = StoppedStatus())
        return stopped;
    if (!quiet)
        console.Out << FormatCount(deleted) << (deleted == 1 ? " entry" : " entries")
                    << " deleted\n";
    return ExitOk;
}

} // namespace korvane::cli
