#include "cli/Commands.h"
#include "cli/ErrorPrefix.h"
#include "cli/StopSignals.h"

#include "model/FileIo.h"
#include "model/FileUtils.h"
#include "model/PatchList.h"

#include <cerrno>
#include <csignal>

namespace korvane::cli {

std::string ExistingFolder(const std::string& path) {
    if (path.empty() || !DirectoryExists(path))
        throw TUsageError("Folder \"" + path + "\" does not exist");
    return IncludeTrailingPathDelimiter(ExpandFileName(path));
}

void RequirePatchList(const std::string& projectFolder) {
    // The engine reads a missing list as an empty project; here it is a wrong folder.
    if (!FileExists(projectFolder + PatchListName))
        throw TNoProjectError("Folder \"" + projectFolder + "\" holds no project (no " +
                              PatchListName + ")");
}

int StoppedStatus() {
    const int signal = StopSignal();
    return signal ? 128 + signal : 0;
}

void ReportStop(TConsole& console) {
    const int signal = StopSignal();
    ErrorLine(console.Err) << "stopped by " << (signal == SIGTERM ? "SIGTERM" : "SIGINT")
                           << (console.Changed ? "; the change was committed first"
                                               : "; the project is unchanged")
                           << '\n';
}

} // namespace korvane::cli
