#include "publish/DestLock.h"

#include "model/Exception.h"
#include "publish/Publish.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>

namespace korvane {

TDestLock::TDestLock(const std::string& dest, bool wait) {
    const std::string path = dest + DestLockName;
    FFd = TFd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!FFd.Valid())
        throw EFCreateError(CannotCreateMessage(path, errno));
    int result;
    do
        result = ::flock(FFd.Get(), LOCK_EX | (wait ? 0 : LOCK_NB));
    while (result != 0 && errno == EINTR);
    if (result == 0)
        return;
    if (errno == EWOULDBLOCK)
        throw EPublishInUse("\"" + dest + "\" is in use by another publish");
    throw EFOpenError(CannotOpenMessage(path, errno));
}

} // namespace korvane
