#pragma once

#include "cli/Commands.h"

#include "model/FileItem.h"
#include "model/PatchItem.h"
#include "model/hashtable.h"

#include <string>
#include <vector>

namespace korvane::cli {

// Builds every scanned file of inputDir (reusing unchanged archives when incremental),
// merges the results into project in scan order, writes the list and reports under the
// name command. With mirror, entries whose originals the scan did not find are removed in
// the same list write, and their archives after it. project is empty for a new project.
int Build(const TBuildOptions& options, const std::string& inputDir, const std::string& projectDir,
          tStringHash<TPatchItem>& project, bool incremental, bool mirror,
          const std::string& command, TConsole& console);

// Deletes the archives of removed entries and the folders this empties, except an archive
// that an entry of kept names too.
void DeleteRemovedArchives(const std::string& projectDir, const tStringHash<TPatchItem>& removed,
                           const tStringHash<TPatchItem>& kept);

} // namespace korvane::cli
