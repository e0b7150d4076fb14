#pragma once

#include "model/ChangeReport.h"
#include "model/PatchItem.h"
#include "model/hashtable.h"
#include "workers/InputScan.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace korvane {

// Runs body(0) .. body(count - 1), possibly on several threads at once; empty: one by one.
using TParallelFor = std::function<void(size_t count, const std::function<void(size_t)>& body)>;

// What a build of scan into project (incremental, at level) would do, writing nothing:
// a file without an entry is new; one whose size or CRC-32 differs from its entry's, whose
// archive cannot be reused (the rule of ReusableArchive) or whose name changed in letter
// case is changed; the rest is unchanged. Files the scan left out, and files that cannot
// be read, are left out with the reason; entries whose original the scan did not find are
// removed (as a mirroring build removes them). Only files whose entry lists the same size
// are read. A folder the scan could not list is left out, and then nothing is removed.
// Bytes: the originals to compress. Items come sorted.
TChangeReport PlanRelease(const std::string& inputDir, const std::string& projectDir,
                          const TInputScan& scan, const tStringHash<TPatchItem>& project, int level,
                          const TParallelFor& parallel = {});

// Keys of the entries whose originals scan does not hold: what a mirroring build removes.
// None when the scan stopped at a folder it could not list.
std::vector<std::string> EntriesWithoutOriginal(const tStringHash<TPatchItem>& project,
                                                const TInputScan& scan);

} // namespace korvane
