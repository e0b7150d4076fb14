#pragma once

#include <string>
#include <string_view>
#include <sys/stat.h>

namespace korvane {

// The one file layer of the core: descriptor ownership, whole writes, atomic replacement
// and the wording of file errors.

// "Cannot open file "<path>". <system text>" and "Cannot create file "<path>". <system text>".
std::string CannotOpenMessage(const std::string& path, int error);
std::string CannotCreateMessage(const std::string& path, int error);
// The same with a reason of our own ("Not a regular file").
std::string CannotOpenMessage(const std::string& path, const std::string& reason);
// "Cannot write to "<path>". <system text>".
std::string CannotWriteMessage(const std::string& path, int error);
// "Read error on "<path>". <system text>", and with a reason of our own.
std::string ReadErrorMessage(const std::string& path, int error);
std::string ReadErrorMessage(const std::string& path, const std::string& reason);
// The reason given for a FIFO, a device, a folder or a refused link where a file must be.
inline constexpr const char* NotRegularFileText = "Not a regular file";

// Owns one file descriptor and closes it on every path.
class TFd {
public:
    explicit TFd(int fd = -1) noexcept : FFd(fd) {}
    ~TFd();
    TFd(TFd&& other) noexcept : FFd(other.Release()) {}
    TFd& operator=(TFd&& other) noexcept;
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;

    int Get() const noexcept { return FFd; }
    bool Valid() const noexcept { return FFd >= 0; }
    int Release() noexcept;
    // Closes now; false (errno set) when close reports an error, which for a written file
    // means the data may not have reached the disk.
    bool Close() noexcept;

private:
    int FFd;
};

enum class TLinks { Follow, Refuse };

// Opens a regular file read-only, without blocking, so that a FIFO or a device cannot hang
// the read; with TLinks::Refuse a symbolic link is refused as well. Raises EFOpenError with
// CannotOpenMessage. status, when given, receives the file's status.
TFd OpenRegularFile(const std::string& path, TLinks links, struct stat* status = nullptr);
// A whole regular file (OpenRegularFile); EFOpenError also for a read error.
std::string ReadRegularFile(const std::string& path, TLinks links = TLinks::Follow);

// Writes every byte; false with errno set (ENOSPC for a write that made no progress).
bool TryWriteAll(int fd, std::string_view bytes) noexcept;
// The same, raising EWriteError with CannotWriteMessage(path, ...).
void WriteAll(int fd, std::string_view bytes, const std::string& path);

// True when path is a file without any write permission (also for root, whom access() lets
// write anything); errno is EACCES then.
bool IsWriteProtected(const std::string& path) noexcept;

// Makes a folder's entries (renames, new and removed names) durable; false on failure.
bool SyncFolder(const std::string& folder) noexcept;
// Makes everything written so far on the file system that holds folder durable, with one
// syncfs however many files; raises EWriteError naming folder.
void SyncFileSystem(const std::string& folder);

// flock on fd, shared or exclusive, waiting for the holder or not; retried when a signal
// interrupts the wait. 0, or the errno of the failure (EWOULDBLOCK: held by another).
int LockDescriptor(int fd, bool exclusive, bool wait) noexcept;

struct TReplaceOptions {
    bool KeepMode = true;        // the new file takes the permission bits of the one it replaces
    bool FollowLink = false;     // a symbolic link stays, its target is replaced
    bool RefuseReadOnly = false; // a file that may not be written is left as it is
    unsigned CreateMode = 0666;  // permission bits of a new file (before the umask)
};

// Replaces path with bytes: a temporary file beside it, written, flushed, renamed over it,
// the folder synced; a failure leaves the old file whole and no temporary file. Raises
// EFCreateError (create, rename, read-only) or EWriteError (write, flush), naming path.
void ReplaceFileAtomic(const std::string& path, std::string_view bytes,
                       const TReplaceOptions& options = {});
// True for the name of a temporary file ReplaceFileAtomic makes beside target (both without
// folder): what a stopped replacement leaves behind.
bool IsReplacementTemporary(std::string_view name, std::string_view target) noexcept;

} // namespace korvane
