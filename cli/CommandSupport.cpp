#include "cli/Commands.h"
#include "cli/StopSignals.h"

#include "model/FileIo.h"
#include "model/FileUtils.h"
#include "model/PatchList.h"

#include <cerrno>

namespace korvane::cli {

std::string ExistingFolder(const std::string& path) {
    if (path.empty() || !DirectoryExists(path))
        throw TUsageError("Folder \"" + path + "\" does not exist");
    return IncludeTrailingPathDelimiter(ExpandFileName(path));
}

void RequirePatchList(const std::string& projectFolder) {
    // The engine reads a missing list as an empty project; here it is a wrong folder.
    const std::string path = projectFolder + PatchListName;
    if (!FileExists(path))
        throw TUsageError(CannotOpenMessage(path, ENOENT));
}

int StoppedStatus() {
    const int signal = StopSignal();
    return signal ? 128 + signal : 0;
}

} // namespace korvane::cli
