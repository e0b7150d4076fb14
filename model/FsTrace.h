#pragma once

#include <functional>
#include <string>
#include <string_view>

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

} // namespace korvane
