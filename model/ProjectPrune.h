#pragma once

#include "model/PatchItem.h"
#include "model/hashtable.h"

#include <string>
#include <vector>

namespace korvane {

struct TPruneResult {
    // Relative names ('\\' between levels) of what was (or, for a dry run, would be)
    // removed; folders end with '\\'. In the order of the walk.
    std::vector<std::string> Removed;
    struct TFailure {
        std::string Name;
        std::string Reason;
    };
    std::vector<TFailure> Failed;
};

// Removes every file below projectFolder (which ends with '/') that no entry of project
// names as its archive, except the index itself, and then the folders this leaves empty
// (the project folder stays, and so do folders that were empty before). Symbolic links are
// never followed and never removed, so nothing outside the project is touched: the walk
// opens each folder relative to its parent without following links. With dryRun nothing
// is removed and the result says what would be.
TPruneResult PruneProject(const std::string& projectFolder, const tStringHash<TPatchItem>& project,
                          bool dryRun);

} // namespace korvane
