#include "publish/DestLock.h"

#include "model/Exception.h"
#include "publish/Publish.h"

#include <cerrno>

#include <fcntl.h>

namespace korvane {

TDestLock::TDestLock(const std::string& dest, bool wait) {
    const std::string path = dest + DestLockName;
    FFd = TFd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!FFd.Valid())
        throw EFCreateError(CannotCreateMessage(path, errno));
    int error = LockDescriptor(FFd.Get(), true, false);
    if (error == EWOULDBLOCK && wait) {
        FWaited = true;
        error = LockDescriptor(FFd.Get(), true, true);
    }
    if (error == EWOULDBLOCK)
        throw EPublishInUse("\"" + dest + "\" is in use by another publish");
    if (error != 0)
        throw EFOpenError(CannotOpenMessage(path, error));
}

} // namespace korvane
