#pragma once

#include "model/FileIo.h"

#include <string>

namespace korvane {

inline constexpr const char* DestLockName = ".korvane-publish.lock";

// Exclusive: a publish or a rollback, which change DEST. Shared: a listing, which only reads
// it, also where it cannot write (a read-only mount, another user's web root).
enum class TDestLockMode { Exclusive, Shared };

// One publish, rollback or release listing per destination folder at a time: flock on a
// small file in it, released when the holder ends however it ends. Raises EPublishInUse when
// another run holds it and wait is false.
class TDestLock {
public:
    TDestLock(const std::string& dest, bool wait, // dest ends with '/'
              TDestLockMode mode = TDestLockMode::Exclusive);

    // Another run held DEST, and this one waited for it.
    bool Waited() const { return FWaited; }

private:
    TFd FFd;
    bool FWaited = false;
};

} // namespace korvane
