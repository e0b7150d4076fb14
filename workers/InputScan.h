#pragma once

#include "model/FileItem.h"
#include "model/hashtable.h"
#include "workers/ScanDirThread.h"

#include <string>
#include <vector>

namespace korvane {

// The files of an input folder as a build sees them: every file below the folder, less the
// names matching an exclusion mask. One scan for builds and release plans, so that both
// see the same files.
struct TInputScan {
    ItemMapPtr<TFileItem> Map = NewItemMap<TFileItem>();
    std::vector<TFileItem*> Items;  // owned by Map, in the map's iteration order
    std::vector<TLeftOut> Skipped;  // files the map cannot hold, with the reason
    std::vector<TLeftOut> Excluded; // files and folders left out by a mask
    // A folder that could not be listed: the scan stopped there, so files after it are
    // missing and nothing may be concluded from a file's absence.
    std::string Unlisted;
};

// projectFolder, when given, is left out of the scan (a project inside its input folder);
// names the code page cannot hold are left out with the reason.
TInputScan ScanInput(const std::string& inputDir, const std::vector<std::string>& excludes,
                     const std::string& projectFolder, const TCodePage& codePage);

// Relative name ('\\' between levels) of a full path below inputDir (which ends with '/').
inline constexpr const char* UnlistedReason =
    "the folder cannot be read; the scan stopped there, so nothing is removed";

// True when the folder the scan could not list is not already among Skipped.
bool UnlistedNeedsReport(const TInputScan& scan);

std::string RelativeInputName(const std::string& inputDir, const std::string& path);

} // namespace korvane
