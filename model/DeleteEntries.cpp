#include "model/DeleteEntries.h"

#include "model/FileUtils.h"

namespace korvane {

void DeleteArchive(const std::string& projectFolder, const TPatchItem& item) {
    DeleteArchiveFile(projectFolder, item.FileName);
}

void DeleteArchiveFile(const std::string& projectFolder, const std::string& archiveName) {
    const std::string project = IncludeTrailingPathDelimiter(ExpandFileName(projectFolder));
    const std::string archive = projectFolder + NativeName(archiveName);
    if (!IsInsideFolder(project, archive))
        return;
    const std::string path = ExpandFileName(archive);
    DeleteFile(path);

    // Every folder of the walk is the normalised project path plus more levels, so the walk
    // ends on the project folder itself and can never climb out of it.
    std::string folder = IncludeTrailingPathDelimiter(ExtractFileDir(path));
    while (folder.size() > project.size() && folder.compare(0, project.size(), project) == 0) {
        if (!RemoveDir(folder))
            break;
        folder = IncludeTrailingPathDelimiter(ExpandFileName(folder + ".."));
    }
}

} // namespace korvane
