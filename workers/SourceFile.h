#pragma once

#include "model/FileIo.h"

#include <cstdint>
#include <ctime>
#include <string>

namespace korvane {

// The failure of a file whose size or modification time changed while it was built.
inline constexpr const char* ChangedWhileRead = "changed while being read";

// A regular file opened read-only for one job, closed on every path. Linux has no
// deny-write sharing, so a writer elsewhere is not refused. Opened without blocking so that
// a FIFO cannot hang a job; anything but a regular file is refused. Files larger than one
// read are announced to the kernel as read from start to end.
class TSourceFile {
public:
    explicit TSourceFile(const std::string& path); // raises EFOpenError
    TSourceFile(const TSourceFile&) = delete;
    TSourceFile& operator=(const TSourceFile&) = delete;

    int64_t Size() const { return FSize; }                        // as the file was when opened
    const struct timespec& Modified() const { return FModified; } // as when opened
    const std::string& Path() const { return FPath; }
    // Exactly count bytes; a shorter read or an error raises Exception.
    void ReadExactly(void* buffer, int64_t count);

private:
    std::string FPath;
    TFd FFd;
    int64_t FSize = 0;
    struct timespec FModified {};
};

} // namespace korvane
