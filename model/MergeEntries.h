#pragma once

#include "model/PatchItem.h"
#include "model/hashtable.h"

#include <string>
#include <vector>

namespace korvane {

// A copy of every entry, for a change that replaces the project only once it is committed.
ItemMapPtr<TPatchItem> CopyProject(const tStringHash<TPatchItem>& project);

// The merge step of every build: each entry of newMap moves into project under its key,
// replacing (and destroying) an entry of equal key; newMap ends empty. Names that differ only
// in letter case are one entry but may be two files here: the replaced entry's archive is
// then listed nowhere, so its name is returned for the commit to delete, unless it is the
// same file as the new archive. ProjectFolder ends with '/'.
std::vector<std::string> MergeEntries(tStringHash<TPatchItem>& project,
                                      tStringHash<TPatchItem>& newMap,
                                      const std::string& projectFolder);

// The archives of oldProject that newProject, replacing it as a whole, no longer lists: the
// entries it lacks, and those it lists under another letter case in another file.
std::vector<std::string> ArchivesLeftBehind(const tStringHash<TPatchItem>& oldProject,
                                            const tStringHash<TPatchItem>& newProject,
                                            const std::string& projectFolder);

} // namespace korvane
