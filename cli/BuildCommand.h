#pragma once

#include "cli/Commands.h"

#include "model/PatchItem.h"
#include "model/ProjectCommit.h"
#include "model/hashtable.h"

#include <string>

namespace korvane::cli {

// Builds every scanned file of inputDir (reusing unchanged archives when incremental) into
// staging, merges the results into project and commits the archives with the list in one
// step, then reports under the name command. project is empty for a new project; replaced,
// when given, is the project a new one replaces, whose archives the new one does not list
// are deleted in the same commit. With mirror, the entries whose originals the scan did not
// find are removed in that commit too, with their archives and emptied folders.
int Build(const TBuildOptions& options, const std::string& inputDir, const TProjectLock& lock,
          tStringHash<TPatchItem>& project, bool incremental,
          const tStringHash<TPatchItem>* replaced, bool mirror, const std::string& command,
          TConsole& console);

} // namespace korvane::cli
