#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

namespace korvane {

// Reaches files below a project folder without leaving it. The folder's own path is taken
// literally (a backslash in it is an ordinary character); only relative names turn '\\'
// into '/'. What it has seen of the folders is kept: one object serves one batch of work
// under the project's lock, on several threads at once, and looks at each folder once.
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
    // Problem's look at the way only, for a path ('/' between levels) whose name was checked
    // in another form: a destination may hold the names in a code page.
    std::string WayProblem(std::string_view native, bool linkAtEnd = false);

    // Makes the missing folder levels of relative (a file's name), as ForceDirectories; false
    // with errno set. A folder made here holds nothing the last level of a later Problem could
    // be (a link, a folder) until a folder is made in it here: that is not looked up again.
    bool MakeFolders(std::string_view relative);

    std::string Path(std::string_view relative) const; // folder + relative with '/'
    const std::string& Folder() const { return FFolder; }

private:
    std::string WayProblem(std::string_view native, bool linkAtEnd, TFound& found);

    std::string FFolder;
    std::mutex FMutex;
    std::unordered_set<std::string> FSafeFolders; // relative paths already checked
    std::unordered_set<std::string> FBareFolders; // made here, no folder made in them since
};

} // namespace korvane
