#pragma once

#include <string>
#include <string_view>

namespace korvane {

// Relative names inside a project use backslashes (the client runs on Windows); the file
// system here uses '/'. Folder paths end with '/'.
std::string NativeName(std::string_view relative); // '\\' -> '/'
std::string IndexName(std::string_view path);      // '/' -> '\\', NativeName's opposite
std::string IncludeTrailingPathDelimiter(std::string_view path);
std::string ExtractFileName(std::string_view path); // after the last '/' or '\\'
std::string ExtractFileDir(std::string_view path);  // before the last '/', no delimiter
std::string ExpandFileName(std::string_view path);  // absolute, "." and ".." resolved, no I/O
bool FileExists(const std::string& path);           // a file (not a folder)
bool DirectoryExists(const std::string& path);
bool ForceDirectories(const std::string& dir); // every missing level
// True when every entry the folder lists is a regular file (as the listing tells; an entry of
// unknown type counts as not), so that no name in it is a folder or a link: one listing
// instead of a look at each name. False when it cannot be listed.
bool HoldsOnlyFiles(const std::string& dir);
bool DeleteFile(const std::string& path);
bool RemoveDir(const std::string& dir); // only an empty folder
std::string SysErrorMessage(int error); // the system's text for an errno value
// True when path, made absolute and normalised, lies inside folder (which ends with '/').
bool IsInsideFolder(std::string_view folder, std::string_view path);

} // namespace korvane
