#pragma once

// The lock a run takes on a project folder before it reads or changes it; taking it completes
// or removes what a stopped run left.

#include "model/Exception.h"
#include "model/FileIo.h"

#include <string>

namespace korvane {

class EProjectInUse : public Exception {
public:
    using Exception::Exception;
};

enum class TLockMode { Shared, Exclusive };

// A lock on a project folder: flock on the folder itself, so that nothing is added to the
// published folder. Readers take it shared, writers exclusive. flock works between processes
// of one machine: a folder shared over the network needs one machine that writes to it.
// Taking the lock first completes an interrupted commit or removes a stopped run's staging
// (a shared lock is raised to exclusive for that moment).
class TProjectLock {
public:
    // Folder exists and ends with '/'. Raises EProjectInUse ("the project "<folder>" is in use
    // by another run") when another run holds the project and wait is false; otherwise waits.
    // Raises EFOpenError when the folder cannot be opened, and the errors of recovery.
    TProjectLock(std::string folder, TLockMode mode, bool wait);
    ~TProjectLock() = default; // closing the folder releases the lock
    TProjectLock(const TProjectLock&) = delete;
    TProjectLock& operator=(const TProjectLock&) = delete;

    const std::string& Folder() const { return FFolder; }
    TLockMode Mode() const { return FMode; }

private:
    void Lock(TLockMode mode);

    std::string FFolder;
    TFd FFd;
    TLockMode FMode;
    bool FWait;
};

} // namespace korvane
