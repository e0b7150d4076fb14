#pragma once

#include "model/PatchItem.h"

#include <string>

namespace korvane {

// Deletes the archive of one entry (ProjectFolder + Item.FileName) and then removes the
// folders this leaves empty, walking up to the project folder, which stays. An entry whose
// name fails EntryNameProblem (a hostile list may hold names like ..\..\x), or whose path
// passes through a symbolic link, touches no file and no folder. Failures to delete are not
// errors. ProjectFolder ends with '/' and is taken literally. Shared by the window's Delete and the
// command-line program.
void DeleteArchive(const std::string& projectFolder, const TPatchItem& item);
// The same for an archive's relative name ('\\' between folders): a name that fails
// EntryNameProblem or leads through a link touches nothing. Returns the deepest folder on the
// archive's path that is still there (the one whose names changed, to be flushed), or nothing
// for a refused name.
std::string DeleteArchiveFile(const std::string& projectFolder, const std::string& archiveName);

} // namespace korvane
