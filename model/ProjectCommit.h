#pragma once

#include "model/CodePage.h"

#include "model/Exception.h"
#include "model/Journal.h"
#include "model/PatchItem.h"
#include "model/ProjectLock.h"
#include "model/Recovery.h"
#include "model/hashtable.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace korvane {

// How a project changes, in both programs: one writer at a time, every change one commit.
//
//   TProjectLock lock(folder, TLockMode::Exclusive, wait);   // also recovers, see below
//   TProjectCommit commit(lock, codePage);
//   commit.PlaceNew({"data\\file.bin.lzma"});                 // optional, see below
//   std::string path = commit.PathFor("data\\file.bin.lzma");  // build the archive there
//   commit.AddArchive(path, "data\\file.bin.lzma");
//   commit.DeleteArchive("data\\old.bin.lzma");
//   commit.Commit(project);                                  // the whole new entry map
//
// Commit flushes the staged archives and the new index, then writes the pending renames and
// deletions to a journal (".korvane-journal") and makes it durable: the point of no return.
// It then moves the archives into place, replaces "patchlist.xml", deletes, flushes every
// folder whose names changed and only then removes the journal. A run stopped before the
// journal leaves its staging folder (and the archives it placed, see below, which that
// folder's record names); one stopped after it leaves the journal. Either is
// dealt with by the next TProjectLock on the project, so every reader and writer sees the
// state before or the state after a change, never a mix, after a kill or a power cut alike:
// the order of flushes follows what POSIX promises (a name is durable once its folder is
// flushed), not what one file system happens to do.
//
// An archive the project does not have yet need not be staged: PlaceNew records such names
// in the staging folder and flushes the record before any of them is written. A change that
// does not happen, stopped or cut at any step, has them removed by whoever removes its
// staging folder (the next lock's recovery, the destructor, a journal that cannot be
// completed). A change whose journal is whole drops the record, durably, before the journal
// goes, so a record found always means "undo". One rename less each.

// One change of a project. Staged files live in a folder of their own inside the project
// (".korvane-staging-<random>/<n>"), whose short names never collide between runs and never
// fail where the archive's own name would not. The destructor removes staging that was not
// committed, and the folders made for its archives that stayed empty.
class TProjectCommit {
public:
    // The lock must be exclusive. Creates the staging folder; raises EFCreateError. The new
    // index's names are written in codePage.
    TProjectCommit(const TProjectLock& lock, const TCodePage& codePage);
    ~TProjectCommit();
    TProjectCommit(const TProjectCommit&) = delete;
    TProjectCommit& operator=(const TProjectCommit&) = delete;

    // A fresh path to write one file to; safe from several threads at once.
    std::string NewStagingPath();
    // Of these archive names (relative, '\\' between folders), those with nothing at their
    // place yet are built in place (see above): recorded and flushed here. Once, before any
    // PathFor; raises EWriteError when the record cannot be made durable.
    void PlaceNew(const std::vector<std::string>& archiveNames);
    // Where to build archiveName: its own place when PlaceNew took it, else NewStagingPath().
    // Safe from several threads at once.
    std::string PathFor(const std::string& archiveName);
    // The complete archive at stagingPath becomes the project's archiveName (relative,
    // '\\' between folders) at the commit. Safe from several threads at once.
    void AddArchive(const std::string& stagingPath, const std::string& archiveName);
    // The archive is deleted at the commit, with the folders this leaves empty; a name that
    // the commit also moves an archive to is kept.
    void DeleteArchive(const std::string& archiveName);

    // Asked right before the point of no return; true abandons the change.
    std::function<bool()> Cancelled;
    // Called once the journal is written, before it is flushed; tests stop the process there.
    std::function<void()> AfterJournal;

    // Writes project as the new index and applies the staged moves and deletions. Returns
    // false, changing nothing, when Cancelled answered true. Failures before the journal
    // change nothing and raise an error naming the file and the reason; a failure after it
    // leaves the journal for the next run to complete.
    bool Commit(const tStringHash<TPatchItem>& project);

private:
    // What the commit does past its point of no return, and what it flushes before.
    struct TPlan {
        TJournal Journal;
        std::set<std::string> Folders;          // where archives go, made where missing
        std::set<std::string> PlacedIn;         // folders whose names changed in place
        std::vector<std::string> Staged, Shown; // files to flush, their names in messages
    };

    // The steps of Commit, in order.
    void CheckIndex() const;
    TPlan PlanMoves();
    void StageIndex(TPlan& plan, const tStringHash<TPatchItem>& project);
    void FlushStaged(const TPlan& plan);

    std::string FFolder;
    TCodePage FCodePage;
    std::string FStaging; // relative to FFolder, no trailing '/'
    std::atomic<unsigned> FNext{0};
    std::mutex FMutex;
    std::vector<std::pair<std::string, std::string>> FMoves; // staged relative, archive name
    std::vector<std::string> FDeletions;
    std::vector<std::string> FPlacedNames;   // as given to PlaceNew
    std::unordered_set<std::string> FPlaced; // their paths relative to FFolder, '/'
    bool FDone = false;
};

} // namespace korvane
