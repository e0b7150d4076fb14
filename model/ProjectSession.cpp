/*
 * Turns a path into an existing absolute folder, reports a commit's result as a value, and keeps
 * one locked project with its index entries. The lock is taken in the constructor, before any
 * entries are read. Open then checks that the index is there and reads it into the session.
 * ReadEntries and ReadReplaced each load a fresh map and leave the session's own entries as they
 * are.
 */
#include "model/ProjectSession.h"

#include "model/FileUtils.h"
#include "model/PatchList.h"

#include <utility>

namespace korvane {

std::string ExistingFolder(const std::string& path) {
    // An empty path is refused before any lookup. The message tells a file given in place of a
    // folder apart from a path that is missing.
    if (path.empty() || !DirectoryExists(path))
        throw ENoFolder(FileExists(path) ? "\"" + path + "\" is a file, not a folder"
                                         : "Folder \"" + path + "\" does not exist");
    return IncludeTrailingPathDelimiter(ExpandFileName(path));
}

TCommitOutcome CommitChange(TProjectCommit& commit, const tStringHash<TPatchItem>& project) {
    try {
        // A false return is the cancel case. Any std::exception becomes Failed with its text, so
        // the caller never sees a throw from here.
        if (!commit.Commit(project))
            return {TCommitState::Cancelled, {}};
    } catch (const std::exception& e) {
        return {TCommitState::Failed, e.what()};
    }
    return {};
}

TProjectSession::TProjectSession(std::string folder, TLockMode mode, bool wait,
                                 const TCodePage& codePage)
    : FLock(std::move(folder), mode, wait), FCodePage(codePage),
      FEntries(NewItemMap<TPatchItem>()) {}

bool TProjectSession::HasIndex() const {
    return FileExists(Folder() + PatchListName);
}

void TProjectSession::RequireIndex() const {
    if (!HasIndex())
        throw ENoProject("Folder \"" + Folder() + "\" holds no project (no " + PatchListName + ")");
}

void TProjectSession::ReadIndex() {
    FEntries = ReadEntries();
}

void TProjectSession::Open() {
    RequireIndex();
    ReadIndex();
}

ItemMapPtr<TPatchItem> TProjectSession::ReadEntries() const {
    auto map = NewItemMap<TPatchItem>();
    LoadPatchList(Folder(), *map, FCodePage);
    return map;
}

ItemMapPtr<TPatchItem> TProjectSession::ReadReplaced(bool* unreadable) const {
    auto map = NewItemMap<TPatchItem>();
    try {
        LoadPatchList(Folder(), *map, FCodePage);
    } catch (const Exception&) {
        map->FreeAll();
        if (unreadable)
            *unreadable = true;
    }
    return map;
}

} // namespace korvane
