#pragma once

#include "model/CodePage.h"
#include "model/PatchItem.h"
#include "model/hashtable.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace korvane {

inline constexpr const char* PatchListName = "patchlist.xml";

// The bytes of "patchlist.xml" for map: entries sorted, the file format exactly. Names are
// written in codePage (see TCodePage; a name it cannot hold keeps its bytes).
std::string FormatPatchList(const tStringHash<TPatchItem>& map, const TCodePage& codePage);

// Writes Folder + "patchlist.xml" (Folder ends with '/'). The previous file is replaced
// atomically, so a failure leaves it whole; a write-protected file is refused. Names as in
// FormatPatchList. Raises EFCreateError / EWriteError naming the file. Projects change
// through TProjectCommit.
void SavePatchList(const std::string& folder, const tStringHash<TPatchItem>& map,
                   const TCodePage& codePage);

// Reads Folder + "patchlist.xml" into map (new and empty); a missing file adds nothing. Only
// a regular file is read, not through a link. Names are read in codePage. Then measures
// every archive on disk whose name and path keep inside the folder (TProjectPath); others
// get size -1. Raises EFOpenError, EXmlError (naming the file), EConvertError.
void LoadPatchList(const std::string& folder, tStringHash<TPatchItem>& map,
                   const TCodePage& codePage);

// The entries of an index given as bytes (one fetched from a web server); sourceName stands
// for the file in messages. Archive sizes are left unknown (-1). Raises EXmlError,
// EConvertError.
void ParsePatchList(std::string_view bytes, const std::string& sourceName,
                    tStringHash<TPatchItem>& map, const TCodePage& codePage);

// The first top-level element of bytes when they hold elements but no top-level <list>, which
// the reader takes for an empty list although they are something else (a web page, another
// document); "" for a patch list, an empty file and markup the reader refuses anyway.
std::string ForeignRoot(std::string_view bytes);
// The problem line for such a file; source names it.
inline std::string NotAPatchList(const std::string& source, const std::string& root) {
    return "\"" + source + "\" is not a patch list: its root element is <" + root + ">, not <list>";
}

// Size from the directory entry; -1 for a missing file, a folder or an unsearchable path.
int64_t GetFileSize64(const std::string& path);

// Sorted order of the entries in the file: a fixed English collation ignoring case, ties by
// bytes; the same under every locale. Shared with code that must list entries the way the
// file does.
bool PatchListLess(const std::string& a, const std::string& b);

} // namespace korvane
