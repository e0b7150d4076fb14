#pragma once

#include "model/CodePage.h"
#include "model/Exception.h"
#include "model/PatchItem.h"
#include "model/ProjectCommit.h"
#include "model/hashtable.h"

#include <string>

namespace korvane {

// A folder that is not there ("Folder "<path>" does not exist").
class ENoFolder : public Exception {
public:
    using Exception::Exception;
};

// A project folder without its index: often two folders given in the wrong order.
class ENoProject : public Exception {
public:
    using Exception::Exception;
};

// path as an existing folder: absolute, ending with '/'. Raises ENoFolder.
std::string ExistingFolder(const std::string& path);

// How a commit went: made, abandoned because Cancelled answered true (nothing changed), or
// failed with the error's text (before the journal nothing changed; after it the next run
// on the project completes the change).
enum class TCommitState { Done, Cancelled, Failed };
struct TCommitOutcome {
    TCommitState State = TCommitState::Done;
    std::string Message; // for Failed
};

// commit.Commit(project), its outcome as a value.
TCommitOutcome CommitChange(TProjectCommit& commit, const tStringHash<TPatchItem>& project);

// A project opened by one run, in both programs:
//
//   TProjectSession session(ExistingFolder(path), TLockMode::Shared, wait, codePage);
//   session.Open();                       // the index must be there; its entries are read
//   for (... : session.Entries()) ...
//
// Constructing it takes the project's lock (see TProjectLock), which also completes or
// removes what a stopped run left. The entries are read and written in the session's one
// code page. Reading is a step of its own so that a command opening two projects, or
// checking more before it reads, says its errors in the order it always did.
class TProjectSession {
public:
    // folder as returned by ExistingFolder. Raises EProjectInUse when another run holds the
    // project and wait is false, and the errors of TProjectLock.
    TProjectSession(std::string folder, TLockMode mode, bool wait, const TCodePage& codePage);
    TProjectSession(const TProjectSession&) = delete;
    TProjectSession& operator=(const TProjectSession&) = delete;

    const std::string& Folder() const { return FLock.Folder(); }
    const TProjectLock& Lock() const { return FLock; }
    TCodePage& CodePage() { return FCodePage; }
    const TCodePage& CodePage() const { return FCodePage; }
    const std::string& CodePageName() const { return FCodePage.Name(); }

    bool HasIndex() const;
    // Raises ENoProject when the folder holds no index: a missing list is an empty project
    // to the engine, but to a command that expects a project it is a wrong folder.
    void RequireIndex() const;
    // Reads the index into Entries() (a missing one leaves them empty). Raises the errors
    // of LoadPatchList.
    void ReadIndex();
    // RequireIndex, then ReadIndex.
    void Open();

    tStringHash<TPatchItem>& Entries() { return *FEntries; }
    // A fresh map with what the index lists now (the entries of this session stay as they
    // are); raises the errors of LoadPatchList.
    ItemMapPtr<TPatchItem> ReadEntries() const;
    // The project a new build replaces: its entries, or none when the index cannot be read
    // (then it is still replaced, but its archives are not known); unreadable says which.
    ItemMapPtr<TPatchItem> ReadReplaced(bool* unreadable = nullptr) const;

private:
    TProjectLock FLock;
    TCodePage FCodePage;
    ItemMapPtr<TPatchItem> FEntries;
};

} // namespace korvane
