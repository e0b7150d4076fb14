#pragma once

#include "model/IndexStamp.h"
#include "model/PatchItem.h"
#include "model/hashtable.h"

#include <QObject>
#include <optional>
#include <string>

class QFileSystemWatcher;
class QTimer;

namespace korvane {

class TProjectSession;

// The project open in the window: the entries shown, the folder and code page it was opened
// with, the stamp of the index they were read from or saved as, and a watch on that index so
// that a commit by another program shows. The window builds the widgets and follows its
// signals; commands take a session for each step, under its lock, and hand the result here.
class TOpenProject : public QObject {
    Q_OBJECT
public:
    explicit TOpenProject(QObject* parent = nullptr);

    bool IsOpen() const { return FEntries != nullptr; }
    // The entries shown; null when no project is open.
    tStringHash<TPatchItem>* Entries() const { return FEntries.get(); }
    // The code page the names are read and written in: the Options' one when the project was
    // opened or made, whatever the Options say later.
    const std::string& CodePage() const { return FCodePage; }
    void SetCodePage(std::string codePage) { FCodePage = std::move(codePage); }

    // The entries read from folder's index (null closes the project), with the stamp of that
    // index; AboutToChange goes first, so that nothing shown outlives the old entries.
    void Set(const std::string& folder, ItemMapPtr<TPatchItem> entries);
    // Drops the entries without a word: the window is made or going.
    void Forget() { FEntries.reset(); }
    // The index on disk is another than the one the entries were read from or saved as.
    bool ChangedOnDisk() const;
    // Under the writer's lock: takes the project as it is on disk when another program saved
    // it since this window read it; true when it did.
    bool ReloadIfChanged(const TProjectSession& session);
    // This window's own commit changed the entries in place: the index now is theirs.
    void Restamp();
    // Watches the folder and its index again: the index is replaced by a rename.
    void Watch();
    // The index is read once the next burst of changes, or this wait, is over.
    void RetryLater();

signals:
    void AboutToChange(); // the entries shown are about to go
    void Changed();       // other entries, or none
    void IndexTouched();  // the folder or its index changed; a burst comes once

private:
    QFileSystemWatcher* FWatcher = nullptr;
    QTimer* FReloadTimer = nullptr; // a burst of changes is read once
    std::string FFolder;
    std::string FCodePage;
    ItemMapPtr<TPatchItem> FEntries;
    std::optional<TIndexStamp> FStamp;
};

} // namespace korvane
