#include "publish/DestLock.h"

#include "model/Exception.h"
#include "publish/Publish.h"

#include <cerrno>

#include <fcntl.h>

namespace korvane {

TDestLock::TDestLock(const std::string& dest, bool wait, TDestLockMode mode) {
    const std::string path = dest + DestLockName;
    const bool shared = mode == TDestLockMode::Shared;
    // A shared lock needs only to read the file, so a folder we cannot write can be listed.
    if (shared)
        FFd = TFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!FFd.Valid()) {
        FFd = TFd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
        // No lock file we may open or make (a read-only mount, another user's folder): the
        // listing reads without a lock, as it can change nothing.
        if (!FFd.Valid() && shared && (errno == EROFS || errno == EACCES))
            return;
    }
    if (!FFd.Valid())
        throw EFCreateError(CannotCreateMessage(path, errno));
    int error = LockDescriptor(FFd.Get(), !shared, false);
    if (error == EWOULDBLOCK && wait) {
        FWaited = true;
        error = LockDescriptor(FFd.Get(), !shared, true);
    }
    if (error == EWOULDBLOCK)
        throw EPublishInUse("\"" + dest + "\" is in use by another publish");
    if (error != 0)
        throw EFOpenError(CannotOpenMessage(path, error));
}

} // namespace korvane
