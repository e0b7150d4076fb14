#pragma once

#include "model/ChangeReport.h"
#include "model/PatchItem.h"
#include "model/hashtable.h"

namespace korvane {

// Compares two projects' entries (as LoadPatchList reads them, archives measured on disk).
// An entry of NEW is new when OLD has no entry of its key, changed when the original's size
// or CRC-32 differs or its name differs in letter case (the client then gets an archive
// under another name), else unchanged; entries only in OLD are removed. Bytes is what a
// client moving from OLD to NEW downloads: the archives of the new and changed entries;
// FullBytes the archives of every entry of NEW. Items come sorted.
TChangeReport DiffProjects(const tStringHash<TPatchItem>& oldProject,
                           const tStringHash<TPatchItem>& newProject);

} // namespace korvane
