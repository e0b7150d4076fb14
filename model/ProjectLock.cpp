// The project lock: flock on the folder, recovery first.

#include "model/ProjectLock.h"

#include "model/FileUtils.h"
#include "model/Recovery.h"

#include <cerrno>
#include <fcntl.h>

namespace korvane {

TProjectLock::TProjectLock(std::string folder, TLockMode mode, bool wait)
    : FFolder(IncludeTrailingPathDelimiter(folder)), FMode(mode), FWait(wait) {
    // The lock is placed on the folder's own descriptor, which FFd holds for the object's life.
    FFd = TFd(::open(FFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!FFd.Valid())
        throw EFOpenError(CannotOpenMessage(FFolder, errno));
    Lock(mode);
    if (!HasLeftovers(FFolder))
        return;
    // Recovery changes the folder, so a shared holder raises its lock to exclusive for it and then
    // drops back to shared, which keeps Mode() equal to what was asked.
    if (mode == TLockMode::Shared)
        Lock(TLockMode::Exclusive);
    RecoverProject(FFolder);
    if (mode == TLockMode::Shared)
        Lock(TLockMode::Shared);
}

void TProjectLock::Lock(TLockMode mode) {
    const int error = LockDescriptor(FFd.Get(), mode == TLockMode::Exclusive, FWait);
    // Contention is reported as EProjectInUse, and any other nonzero error as a failure to open
    // the folder.
    if (error == EWOULDBLOCK)
        throw EProjectInUse("the project \"" + FFolder + "\" is in use by another run");
    if (error != 0)
        throw EFOpenError(CannotOpenMessage(FFolder, error));
}

} // namespace korvane
