#include "model/DeleteEntries.h"

#include "model/EntryName.h"
#include "model/FileUtils.h"
#include "model/FsTrace.h"
#include "model/ProjectPath.h"

#include <cerrno>

namespace korvane {

void DeleteArchive(const std::string& projectFolder, const TPatchItem& item) {
    if (EntryNameProblem(item.Original().FileName).empty())
        DeleteArchiveFile(projectFolder, item.FileName);
}

std::string DeleteArchiveFile(const std::string& projectFolder, const std::string& archiveName) {
    TProjectPath project(projectFolder);
    // Only the archive's own name is checked for links: unlinking a link removes the link.
    if (!project.Problem(archiveName, true).empty())
        return {};
    const std::string path = project.Path(archiveName);
    if (DeleteFile(path))
        TraceFs(TFsStep::Remove, path);

    // The folders of the relative name, deepest first: each is a real folder inside the
    // project (checked above), and the project folder itself is never among them.
    std::string relative = NativeName(archiveName);
    for (size_t slash = relative.rfind('/'); slash != std::string::npos;
         slash = relative.rfind('/')) {
        relative.resize(slash);
        if (RemoveDir(projectFolder + relative))
            TraceFs(TFsStep::RemoveFolder, projectFolder + relative);
        else if (errno != ENOENT) // a folder already gone was removed by a stopped run
            return projectFolder + relative;
    }
    return projectFolder;
}

} // namespace korvane
