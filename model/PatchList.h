#pragma once

#include "model/PatchItem.h"
#include "model/hashtable.h"

#include <cstdint>
#include <string>

namespace korvane {

inline constexpr const char* PatchListName = "patchlist.xml";

// The bytes of "patchlist.xml" for map: entries sorted, the file format exactly.
std::string FormatPatchList(const tStringHash<TPatchItem>& map);

// Writes Folder + "patchlist.xml" (Folder ends with '/'). The previous file is replaced
// atomically, so a failure leaves it whole; a write-protected file is refused. Raises
// EFCreateError / EWriteError naming the file. Projects change through TProjectCommit.
void SavePatchList(const std::string& folder, const tStringHash<TPatchItem>& map);

// Reads Folder + "patchlist.xml" into map (new and empty); a missing file adds nothing.
// Then measures every archive on disk. Raises EFOpenError, EXmlError, EConvertError.
void LoadPatchList(const std::string& folder, tStringHash<TPatchItem>& map);

// Size from the directory entry; -1 for a missing file, a folder or an unsearchable path.
int64_t GetFileSize64(const std::string& path);

// Sorted order of the entries in the file: locale collation ignoring case, ties by bytes.
// Shared with code that must list entries the way the file does.
bool PatchListLess(const std::string& a, const std::string& b);

} // namespace korvane
