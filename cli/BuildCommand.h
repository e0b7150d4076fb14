#pragma once

#include "cli/Commands.h"
#include "model/Shard.h"

#include "model/PatchItem.h"
#include "model/ProjectSession.h"
#include "model/hashtable.h"

#include <functional>
#include <string>

namespace korvane::cli {

// The command a build runs for, which decides what it starts from: new builds every file into
// an empty project; add and sync reuse unchanged archives of the entries read (unless
// --force); sync also removes the entries whose originals the scan did not find, with their
// archives and emptied folders.
enum class TBuildKind { New, Add, Sync };

struct TBuildStart {
    TBuildKind Kind = TBuildKind::New;
    // new: the project it replaces, whose archives the new one does not list are deleted in
    // the same commit.
    const tStringHash<TPatchItem>* Replaced = nullptr;
    // A shard: the fingerprint of the list it found, and whether that list has an entry of a
    // name (whose archive it must not replace before the merge).
    std::string Base;
    std::function<bool(const std::string&)> Listed;
};

// Builds every scanned file of inputDir into staging, merges the results into the session's
// entries and commits the archives with the list in one step, then reports under the
// command's name. A shard (under a shared lock) builds only its files and leaves a part file
// for the merge instead of committing.
int Build(const TBuildOptions& options, const std::string& inputDir, TProjectSession& session,
          const TBuildStart& start, TConsole& console);

} // namespace korvane::cli
