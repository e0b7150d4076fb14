/*
 * Checks and creates the folder levels under one project folder. It remembers across calls which
 * levels were already found to be real folders, and which ones it made itself and left empty, so
 * repeated names cost no further lstat calls. Problem validates the name, then WayProblem walks
 * each level from the top, and MakeFolders creates missing levels and feeds both caches. A mutex
 * guards the caches so that several threads can share one object.
 */
#include "model/ProjectPath.h"

#include "model/EntryName.h"
#include "model/FileUtils.h"

#include <sys/stat.h>

#include <cerrno>

namespace korvane {

TProjectPath::TProjectPath(std::string folder) : FFolder(std::move(folder)) {}

std::string TProjectPath::Path(std::string_view relative) const {
    return FFolder + NativeName(relative);
}

std::string TProjectPath::Problem(std::string_view relative, bool linkAtEnd) {
    TFound found;
    return Problem(relative, linkAtEnd, found);
}

std::string TProjectPath::Problem(std::string_view relative, bool linkAtEnd, TFound& found) {
    found = {};
    if (std::string why = EntryNameProblem(relative); !why.empty())
        return why;
    return WayProblem(NativeName(relative), linkAtEnd, found);
}

std::string TProjectPath::WayProblem(std::string_view native, bool linkAtEnd) {
    TFound found;
    return WayProblem(native, linkAtEnd, found);
}

std::string TProjectPath::WayProblem(std::string_view nativeName, bool linkAtEnd, TFound& found) {
    const std::string native(nativeName);
    std::lock_guard lock(FMutex);
    // Every folder level on the way, from the top: a link there would lead anywhere.
    for (size_t slash = native.find('/'); slash != std::string::npos;
         slash = native.find('/', slash + 1)) {
        // For "a/b/f.bin" the levels are "a" and then "a/b"; the last level, the file itself, is
        // not part of this loop.
        const std::string level = native.substr(0, slash);
        if (FSafeFolders.count(level))
            continue;
        struct stat st {};
        if (::lstat((FFolder + level).c_str(), &st) != 0) {
            if (errno == ENOENT)
                return {}; // made as a real folder when needed
            return "the folder \"" + level + "\" cannot be examined: " + SysErrorMessage(errno);
        }
        if (S_ISLNK(st.st_mode))
            return "the folder \"" + level + "\" is a symbolic link";
        if (!S_ISDIR(st.st_mode))
            return "\"" + level + "\" is not a folder";
        // Only a level seen to be a real folder is cached; a level that gave an error is looked at
        // again on the next call.
        FSafeFolders.insert(level);
    }
    // Levels below the project were seen; the project folder itself is taken as it is.
    const size_t last = native.rfind('/');
    // True only when every level passed the loop, since a missing level returned earlier with
    // found still cleared.
    found.FoldersExist = last != std::string::npos;
    if (found.FoldersExist && FBareFolders.count(native.substr(0, last)))
        return {}; // nothing at its end, neither a link nor a folder
    struct stat st {};
    // With linkAtEnd the last level is not examined, so EndIsFolder stays false; a missing last
    // level is allowed.
    if (linkAtEnd || ::lstat((FFolder + native).c_str(), &st) != 0)
        return {};
    if (S_ISLNK(st.st_mode))
        return "\"" + native + "\" is a symbolic link";
    found.EndIsFolder = S_ISDIR(st.st_mode);
    return {};
}

bool TProjectPath::MakeFolders(std::string_view relative) {
    const std::string native = NativeName(relative);
    std::lock_guard lock(FMutex);
    for (size_t slash = native.find('/'); slash != std::string::npos;
         slash = native.find('/', slash + 1)) {
        std::string level = native.substr(0, slash);
        if (FSafeFolders.count(level))
            continue;
        const std::string path = FFolder + level;
        // A folder made here is both checked and bare; its parent, when it has one, now holds a
        // folder and stops being bare.
        if (::mkdir(path.c_str(), 0777) == 0) {
            if (const size_t up = level.rfind('/'); up != std::string::npos)
                FBareFolders.erase(level.substr(0, up));
            FSafeFolders.insert(level);
            FBareFolders.insert(std::move(level));
            continue;
        }
        if (errno != EEXIST)
            return false;
        if (!DirectoryExists(path)) {
            errno = ENOTDIR; // a file stands where the folder must go
            return false;
        }
    }
    return true;
}

} // namespace korvane
