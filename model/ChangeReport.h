#pragma once

#include "model/PatchItem.h"

#include <cstdint>
#include <string>
#include <vector>

namespace korvane {

// What a release changes, file by file: the report of a plan (an input folder against a
// project) and of a diff (two projects).
enum class TChangeKind { New, Changed, Unchanged, Removed, LeftOut };

// "new", "changed", "unchanged", "removed", "left out".
const char* ChangeKindName(TChangeKind kind);

struct TChangeItem {
    TChangeKind Kind = TChangeKind::New;
    // Relative name of the original, '\\' between levels; a left-out folder ends with '\\'.
    std::string Name;
    int64_t Size = 0;         // of the original (for Removed: as the old entry lists it)
    int64_t ArchiveSize = -1; // of the archive on disk; -1 when not known or missing
    std::string Reason;       // why a file changed or is left out
    bool Compress = false;    // plan: the file will be compressed
};

// An entry that leaves the project, as plan and diff report it.
TChangeItem RemovedItem(const TPatchItem& entry);

// An entry that leaves the project, as plan and diff report it.
TChangeItem RemovedItem(const TPatchItem& entry);

struct TChangeReport {
    std::vector<TChangeItem> Items; // in the list's row order once Sort has run
    int64_t New = 0, Changed = 0, Unchanged = 0, Removed = 0, LeftOut = 0;
    // Plan: bytes of the originals to compress. Diff: archive bytes a client downloads.
    int64_t Bytes = 0;
    // Diff: archive bytes of the whole new project (a full download).
    int64_t FullBytes = 0;

    void Add(TChangeItem item); // counts it too
    void Sort();
    bool NothingToDo() const { return New == 0 && Changed == 0 && Removed == 0; }
};

// An entry that leaves the project, as plan and diff report it.
TChangeItem RemovedItem(const TPatchItem& entry);

} // namespace korvane
