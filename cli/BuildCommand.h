#pragma once

#include "cli/Commands.h"
#include "model/Shard.h"

#include "model/PatchItem.h"
#include "model/ProjectSession.h"
#include "model/hashtable.h"

#include <functional>
#include <string>

namespace korvane::cli {

// Builds every scanned file of inputDir (reusing unchanged archives when incremental) into
// staging, merges the results into project and commits the archives with the list in one
// step, then reports under the name command. project is empty for a new project; replaced,
// when given, is the project a new one replaces, whose archives the new one does not list
// are deleted in the same commit. With mirror, the entries whose originals the scan did not
// find are removed in that commit too, with their archives and emptied folders. A shard
// (under a shared lock) builds only its files and leaves a part file for the merge instead
// of committing; base is the fingerprint of the list it found.
int Build(const TBuildOptions& options, const std::string& inputDir, const TProjectSession& session,
          tStringHash<TPatchItem>& project, bool incremental,
          const tStringHash<TPatchItem>* replaced, bool mirror, const std::string& command,
          TConsole& console, TShardMode mode = TShardMode::New, const std::string& base = {},
          const std::function<bool(const std::string&)>& listed = {});

} // namespace korvane::cli
