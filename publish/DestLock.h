#pragma once

#include "model/FileIo.h"

#include <string>

namespace korvane {

inline constexpr const char* DestLockName = ".korvane-publish.lock";

// One publish, rollback or release listing per destination folder at a time: flock on a
// small file in it, released when the holder ends however it ends. Raises EPublishInUse when
// another run holds it and wait is false.
class TDestLock {
public:
    TDestLock(const std::string& dest, bool wait); // dest ends with '/'

    // Another run held DEST, and this one waited for it.
    bool Waited() const { return FWaited; }

private:
    TFd FFd;
    bool FWaited = false;
};

} // namespace korvane
