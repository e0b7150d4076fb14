#include "workspace/OpenProject.h"

#include "model/FileUtils.h"
#include "model/PatchList.h"
#include "model/ProjectSession.h"

#include <QFile>
#include <QFileSystemWatcher>
#include <QTimer>

namespace korvane {

TOpenProject::TOpenProject(QObject* parent)
    : QObject(parent), FWatcher(new QFileSystemWatcher(this)), FReloadTimer(new QTimer(this)) {
    FReloadTimer->setSingleShot(true);
    FReloadTimer->setInterval(300);
    connect(FWatcher, &QFileSystemWatcher::fileChanged, FReloadTimer, qOverload<>(&QTimer::start));
    connect(FWatcher, &QFileSystemWatcher::directoryChanged, FReloadTimer,
            qOverload<>(&QTimer::start));
    connect(FReloadTimer, &QTimer::timeout, this, &TOpenProject::IndexTouched);
}

void TOpenProject::Set(const std::string& folder, ItemMapPtr<TPatchItem> entries) {
    emit AboutToChange();
    FFolder = folder;
    FEntries = std::move(entries);
    FStamp = FEntries ? ReadIndexStamp(FFolder) : std::nullopt;
    Watch();
    emit Changed();
}

bool TOpenProject::ChangedOnDisk() const {
    return ReadIndexStamp(FFolder) != FStamp;
}

bool TOpenProject::ReloadIfChanged(const TProjectSession& session) {
    // korvane-cli or another window may have saved the project since this window read it;
    // building on the old entries would undo that work.
    if (!FEntries || !ChangedOnDisk())
        return false;
    // An index that is gone leaves an empty project: that is what the folder holds now.
    Set(FFolder, session.ReadEntries());
    return true;
}

void TOpenProject::Restamp() {
    FStamp = ReadIndexStamp(FFolder);
}

void TOpenProject::Watch() {
    if (const QStringList watched = FWatcher->files() + FWatcher->directories(); !watched.isEmpty())
        FWatcher->removePaths(watched);
    if (!FEntries)
        return;
    // The folder too: the index is replaced by a rename, and a new file needs a new watch.
    const QString folder = QFile::decodeName(QByteArray::fromStdString(FFolder));
    FWatcher->addPath(folder);
    if (FileExists(FFolder + PatchListName))
        FWatcher->addPath(folder + QString::fromUtf8(PatchListName));
}

void TOpenProject::RetryLater() {
    FReloadTimer->start();
}

} // namespace korvane
