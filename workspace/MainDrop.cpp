// Folders dropped on the window, and projects named on the command line or in Open Recent.
#include "workspace/Main.h"

#include "model/Exception.h"
#include "model/FileUtils.h"
#include "workspace/OpenProject.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace korvane {

namespace {

// The first local folder among the dropped addresses; empty when there is none.
std::string DroppedFolder(const QMimeData* data) {
    if (!data || !data->hasUrls())
        return {};
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        const std::string path = url.toLocalFile().toStdString();
        if (DirectoryExists(path))
            return IncludeTrailingPathDelimiter(ExpandFileName(path));
    }
    return {};
}

} // namespace

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
    if (isEnabled() && !DroppedFolder(event->mimeData()).empty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void TMainForm::dropEvent(QDropEvent* event) {
    const std::string folder = DroppedFolder(event->mimeData());
    if (!isEnabled() || folder.empty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    DropFolder(folder);
}

void TMainForm::DropFolder(const std::string& folder) {
    if (FOpen->IsOpen()) {
        // Add Files takes the folder instead of asking for one.
        FDroppedFolder = folder;
        Run(&TMainForm::EditAddFilesExecute);
        FDroppedFolder.clear();
    } else {
        // New starts with the folder as its input; the output is asked as usual.
        FInputDir = folder;
        Run(&TMainForm::FileNewExecute);
    }
}

void TMainForm::OpenProject(const std::string& folder) {
    Run([this, folder] {
        if (FOpen->IsOpen())
            return; // one project at a time, as Open
        if (folder.empty() || !DirectoryExists(folder))
            throw Exception("The folder \"" + folder + "\" does not exist");
        OpenFolder(IncludeTrailingPathDelimiter(ExpandFileName(folder)));
    });
}

} // namespace korvane
