// What a change leaves is completed or removed here, whoever finds it.

#include "model/Recovery.h"

#include "model/DeleteEntries.h"
#include "model/Exception.h"
#include "model/FileIo.h"
#include "model/FileUtils.h"
#include "model/FsTrace.h"
#include "model/PatchList.h"
#include "model/PlacedRecord.h"

#include <cerrno>
#include <dirent.h>
#include <filesystem>
#include <set>
#include <unistd.h>

namespace korvane {

namespace {

void RemoveStaging(const std::string& folder, const std::string& staging, bool undoPlaced) {
    if (!InsideProject(folder, staging))
        return;
    if (undoPlaced)
        UndoPlaced(folder, staging);
    const std::string path = folder + staging;
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(path.c_str())) {
        while (const dirent* entry = ::readdir(dir))
            if (std::string_view name = entry->d_name; name != "." && name != "..")
                names.emplace_back(name);
        ::closedir(dir);
    }
    for (const auto& name : names) {
        std::error_code error;
        if (std::filesystem::remove_all(path + "/" + name, error) > 0)
            TraceFs(TFsStep::Remove, path + "/" + name);
    }
    if (RemoveDir(path))
        TraceFs(TFsStep::RemoveFolder, path);
}

// True when the project's index is the one the journal brings: it was renamed into place by
// a run that stopped afterwards.
bool IndexIsNew(const std::string& folder, const TJournal& journal) {
    if (journal.IndexId.empty())
        return false; // cannot tell: deleting nothing is the side that loses nothing
    try {
        return IndexId(ReadRegularFile(folder + PatchListName, TLinks::Refuse)) == journal.IndexId;
    } catch (const Exception&) {
        return false;
    }
}

bool IsLeftoverName(std::string_view name) {
    if (name.rfind(StagingPrefix, 0) == 0)
        return true;
    // Temporary index files of a replacement that was stopped.
    return IsReplacementTemporary(name, PatchListName);
}

std::vector<std::string> Leftovers(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir))
        if (IsLeftoverName(entry->d_name) || std::string_view(entry->d_name) == JournalName)
            names.emplace_back(entry->d_name);
    ::closedir(dir);
    return names;
}

} // namespace

void ApplyJournal(const std::string& folder, const TJournal& journal, bool checked) {
    const std::string index = folder + PatchListName;
    const std::string stagedIndex = folder + journal.Index;
    const bool indexStaged = InsideProject(folder, journal.Index) && PathExists(stagedIndex);
    if (!checked && !indexStaged && !IndexIsNew(folder, journal)) {
        // The staged index is gone and was never put in place: the change cannot be
        // completed, so it is undone. Nothing is moved or deleted.
        std::vector<std::string> finals;
        for (const auto& [staged, final] : journal.Moves)
            if (InsideProject(folder, final))
                finals.push_back(final);
        RemoveEmptyFolders(folder, finals);
        RemoveStaging(folder, journal.Staging, true);
        FlushAll(folder);
        if (::unlink((folder + JournalName).c_str()) == 0)
            TraceFs(TFsStep::Remove, folder + JournalName);
        FlushFolder(folder);
        return;
    }

    std::set<std::string> changed;
    for (const auto& [staged, final] : journal.Moves) {
        const std::string from = folder + staged;
        const std::string to = folder + final;
        const std::string dir = ExtractFileDir(to);
        if (!checked) {
            if (!InsideProject(folder, staged) || !InsideProject(folder, final))
                continue;
            AddWithParents(changed, folder, dir); // moved before the stop, maybe not flushed
            if (!PathExists(from))
                continue;
            MakeFolders(dir);
        }
        if (::rename(from.c_str(), to.c_str()) != 0)
            throw EFCreateError(CannotCreateMessage(to, errno));
        TraceFs(TFsStep::Rename, from, to);
        changed.insert(WithoutSlash(dir)); // the folders above were flushed before the journal
    }
    if (indexStaged) {
        if (::rename(stagedIndex.c_str(), index.c_str()) != 0)
            throw EFCreateError(CannotCreateMessage(index, errno));
        TraceFs(TFsStep::Rename, stagedIndex, index);
    }
    for (const auto& name : journal.Deletions)
        if (std::string dir = DeleteArchiveFile(folder, name); !dir.empty())
            changed.insert(WithoutSlash(std::move(dir)));
    changed.insert(WithoutSlash(folder));
    FlushFolders(folder, changed);
    // Only now may the staging folder go: had its removal outlived a power cut that undid a
    // rename out of it, that file would be lost. A staging folder the cut keeps is removed
    // by the next run.
    DropPlacedRecord(folder, journal.Staging);
    RemoveStaging(folder, journal.Staging, false);
    if (::unlink((folder + JournalName).c_str()) == 0)
        TraceFs(TFsStep::Remove, folder + JournalName);
    FlushFolder(folder);
}

bool HasLeftovers(const std::string& folder) {
    return !Leftovers(folder).empty();
}

bool RecoverProject(const std::string& folder) {
    const std::vector<std::string> found = Leftovers(folder);
    if (found.empty())
        return false;
    const std::string journalPath = folder + JournalName;
    if (PathExists(journalPath)) {
        if (const auto journal = DecodeJournal(ReadRegularFile(journalPath)))
            ApplyJournal(folder, *journal, false);
        else if (::unlink(journalPath.c_str()) == 0)
            TraceFs(TFsStep::Remove, journalPath);
    }
    for (const auto& name : found) {
        if (name == JournalName)
            continue;
        if (name.rfind(StagingPrefix, 0) == 0)
            UndoPlaced(folder, name); // its change did not happen: no whole journal names it
        std::error_code error;
        if (std::filesystem::remove_all(folder + name, error) > 0)
            TraceFs(TFsStep::Remove, folder + name);
    }
    if (SyncFolder(folder))
        TraceFs(TFsStep::FlushFolder, folder);
    return true;
}

} // namespace korvane
