#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace korvane {

// The steps a change of a project takes on the file system, one by one, so that tests can
// replay them and cut the power between any two. Nothing is reported unless a test sets the
// hook; it is set before a change starts and cleared after, never while one runs.
enum class TFsStep {
    MakeFolder,   // Path
    CreateFile,   // Path, with the whole of Bytes
    Rename,       // Path to To
    Remove,       // Path, a file
    RemoveFolder, // Path, an empty folder
    FlushFile,    // Path: its data is durable
    FlushFolder,  // Path: its names are durable
    FlushAll,     // syncfs: everything so far is durable
};

struct TFsChange {
    TFsStep Step;
    std::string Path; // absolute, '/' between folders
    std::string To;
    std::string_view Bytes;
};

using TFsTraceHook = std::function<void(const TFsChange&)>;

// Sets the hook (an empty one stops tracing). A hook may throw to stop a change right after
// a step, as a kill would.
void SetFsTrace(TFsTraceHook hook);
// Reports a step that has just been done.
void TraceFs(TFsStep step, const std::string& path, const std::string& to = {},
             std::string_view bytes = {});

// The steps of a change, each reported once done. Paths are absolute, '/' between folders.

// Anything at path, a link included.
bool PathExists(const std::string& path);
// Writes and flushes a file that must not exist yet; one that is not whole is removed. mode 0
// keeps the default. Raises EFCreateError or EWriteError naming shownName.
void WriteNewFile(const std::string& path, std::string_view bytes, const std::string& shownName,
                  mode_t mode);
// syncfs of folder's file system.
void FlushAll(const std::string& folder);
// Makes folder's names durable; raises EWriteError.
void FlushFolder(const std::string& folder);
// Flushes files (or, when there are many, their whole file system at once). True when that
// took everything, their folders' names too.
bool FlushFiles(const std::string& folder, const std::vector<std::string>& paths,
                const std::vector<std::string>& shownNames);
// Flushes the names of folders that are still there: one by one, or with one syncfs when
// there are many. A folder a stopped run removed is not there to flush.
void FlushFolders(const std::string& project, const std::set<std::string>& folders);
std::string WithoutSlash(std::string folder);
// The folder and every folder above it up to the project folder: a folder made for the
// change is durable only once the one holding it is flushed.
void AddWithParents(std::set<std::string>& folders, const std::string& project, std::string folder);
// Every missing level of dir, as ForceDirectories; false with errno set.
bool MakeFolders(const std::string& dir);
// A relative name that stays inside the project folder.
bool InsideProject(const std::string& folder, const std::string& relative);
// Removes the folders a change made for its archives that are empty, deepest first, up to
// the project folder: what a change that did not happen leaves behind.
void RemoveEmptyFolders(const std::string& project, const std::vector<std::string>& finals);

} // namespace korvane
