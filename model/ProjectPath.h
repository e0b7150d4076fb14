#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

namespace korvane {

// Reaches files below a project folder without leaving it. The folder's own path is taken
// literally (a backslash in it is an ordinary character); only relative names turn '\\'
// into '/'. Not safe for use by several threads at once.
class TProjectPath {
public:
    explicit TProjectPath(std::string folder); // ends with '/'

    // Why folder + relative must not be used; empty when it may. The relative name (levels
    // separated by backslashes) must pass EntryNameProblem, and no level on the way that
    // exists may be a symbolic link or anything but a folder; the last level may be missing
    // or, when linkAtEnd allows it (unlinking touches only the link), a symbolic link.
    std::string Problem(std::string_view relative, bool linkAtEnd = false);

    // What Problem found on the way, so that a writer need not look again.
    struct TFound {
        bool FoldersExist = false; // the name has folder levels, and every one is there
        bool EndIsFolder = false;  // the last level is a folder (not examined with linkAtEnd)
    };
    std::string Problem(std::string_view relative, bool linkAtEnd, TFound& found);

    std::string Path(std::string_view relative) const; // folder + relative with '/'
    const std::string& Folder() const { return FFolder; }

private:
    std::string FFolder;
    std::unordered_set<std::string> FSafeFolders; // relative paths already checked
};

} // namespace korvane
