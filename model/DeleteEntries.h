#pragma once

#include "model/PatchItem.h"

#include <string>

namespace korvane {

// Deletes the archive of one entry (ProjectFolder + Item.FileName) and then removes the
// folders this leaves empty, walking up to the project folder, which stays. An archive path
// that does not lie inside the project folder touches no file and no folder (a hostile list
// may hold names like ..\..\x). Failures to delete are not errors. ProjectFolder ends with
// '/'. Shared by the window's Delete and the command-line program.
void DeleteArchive(const std::string& projectFolder, const TPatchItem& item);
// The same for an archive's relative name ('\\' or '/' between folders).
void DeleteArchiveFile(const std::string& projectFolder, const std::string& archiveName);

} // namespace korvane
