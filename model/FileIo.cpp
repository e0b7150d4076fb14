/*
 * Wraps the POSIX calls the core uses on files. It provides an owning descriptor type, reads that
 * refuse FIFOs, devices and folders, whole writes that retry after signals, flock, and folder and
 * file-system syncs. ReplaceFileAtomic ties these together: it resolves a link if asked, refuses a
 * write-protected file, creates a new uniquely named temporary beside the target, writes and
 * fsyncs it through TFd, renames it over the target and syncs the folder. A TTemporaryName removes
 * the temporary on any exception until Keep is called after the rename.
 */
#include "model/FileIo.h"

#include "model/Exception.h"
#include "model/FileUtils.h"
#include "model/WholeNumber.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace korvane {

namespace {

// A replacement's temporary file: the target's name, '.', 8 hex digits and this.
constexpr std::string_view TemporarySuffix = ".tmp";
// The length the temporary name adds to the target's: 1 + 8 + 4 = 13, so the target "a.txt" (5
// characters) pairs with an 18-character name such as "a.txt.0123abcd.tmp".
constexpr size_t TemporaryExtra = 1 + 8 + TemporarySuffix.size();

// prefix ends with the opening quote, so this closes the quote and appends the system's text for
// error.
std::string FileMessage(const char* prefix, const std::string& path, int error) {
    return prefix + path + "\". " + SysErrorMessage(error);
}

// Removes the temporary file unless the replacement went through.
class TTemporaryName {
public:
    explicit TTemporaryName(std::string path) : FPath(std::move(path)) {}
    // An empty path means Keep was called, so a file that has been renamed into place is never
    // unlinked; unlink's result is ignored because a destructor cannot report it.
    ~TTemporaryName() {
        if (!FPath.empty())
            ::unlink(FPath.c_str());
    }
    TTemporaryName(const TTemporaryName&) = delete;
    TTemporaryName& operator=(const TTemporaryName&) = delete;
    const std::string& Path() const { return FPath; }
    void Keep() { FPath.clear(); }

private:
    std::string FPath;
};

// Resolves a symbolic link to the absolute path of its final target, so the rename replaces that
// file and the link itself stays. A non-link, or a path lstat cannot read, comes back unchanged.
std::string LinkTarget(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return path; // a dangling link is replaced by the file
    std::string target = real;
    std::free(real);
    return target;
}

} // namespace

std::string CannotOpenMessage(const std::string& path, int error) {
    return FileMessage("Cannot open file \"", path, error);
}

std::string CannotOpenMessage(const std::string& path, const std::string& reason) {
    return "Cannot open file \"" + path + "\". " + reason;
}

std::string CannotCreateMessage(const std::string& path, int error) {
    return FileMessage("Cannot create file \"", path, error);
}

std::string CannotWriteMessage(const std::string& path, int error) {
    return FileMessage("Cannot write to \"", path, error);
}

std::string ReadErrorMessage(const std::string& path, int error) {
    return FileMessage("Read error on \"", path, error);
}

std::string ReadErrorMessage(const std::string& path, const std::string& reason) {
    return "Read error on \"" + path + "\". " + reason;
}

TFd::~TFd() {
    if (FFd >= 0)
        ::close(FFd);
}

// Closes the descriptor held now before taking the other's; the self check keeps a self-move from
// closing the descriptor it would keep.
TFd& TFd::operator=(TFd&& other) noexcept {
    if (this != &other) {
        if (FFd >= 0)
            ::close(FFd);
        FFd = other.Release();
    }
    return *this;
}

int TFd::Release() noexcept {
    return std::exchange(FFd, -1);
}

// Releases first, so the descriptor is given up even when close fails; a TFd holding none counts
// as closed without error.
bool TFd::Close() noexcept {
    const int fd = Release();
    return fd < 0 || ::close(fd) == 0;
}

// O_NONBLOCK keeps open from waiting on a FIFO with no writer. With TLinks::Refuse, O_NOFOLLOW
// makes open fail with ELOOP on a link. That case, like a file that fstat shows is not regular, is
// reported with NotRegularFileText rather than the system text.
TFd OpenRegularFile(const std::string& path, TLinks links, struct stat* status) {
    const int flags =
        O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == TLinks::Refuse ? O_NOFOLLOW : 0);
    TFd fd(::open(path.c_str(), flags));
    if (!fd.Valid() && errno != ELOOP)
        throw EFOpenError(CannotOpenMessage(path, errno));
    struct stat st {};
    if (fd.Valid() && ::fstat(fd.Get(), &st) != 0)
        throw EFOpenError(CannotOpenMessage(path, errno));
    if (!fd.Valid() || !S_ISREG(st.st_mode))
        throw EFOpenError(CannotOpenMessage(path, NotRegularFileText));
    if (status)
        *status = st;
    return fd;
}

// Reads 64 KiB at a time until read returns 0, retrying a read that a signal interrupted; an empty
// file gives an empty string.
std::string ReadRegularFile(const std::string& path, TLinks links) {
    const TFd fd = OpenRegularFile(path, links);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw EFOpenError(ReadErrorMessage(path, errno));
        if (n == 0)
            return bytes;
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

// write may take fewer bytes than asked, so the loop drops what was written and sends the rest; 10
// bytes taken as 6 and then 4 need two calls. An empty view returns true without any call.
bool TryWriteAll(int fd, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = ENOSPC;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

void WriteAll(int fd, std::string_view bytes, const std::string& path) {
    if (!TryWriteAll(fd, bytes))
        throw EWriteError(CannotWriteMessage(path, errno));
}

// A path stat cannot read counts as not protected, so a new file is allowed. A file that has a
// write bit set and that access lets this process write is not protected. Any other file is
// protected, with errno set to EACCES for the caller's message.
bool IsWriteProtected(const std::string& path) noexcept {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    if ((st.st_mode & 0222) != 0 && ::access(path.c_str(), W_OK) == 0)
        return false;
    errno = EACCES;
    return true;
}

// An empty folder, which ExtractFileDir gives for a bare name, means the current folder.
bool SyncFolder(const std::string& folder) noexcept {
    const TFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.Valid() && ::fsync(fd.Get()) == 0;
}

void SyncFileSystem(const std::string& folder) {
    const TFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.Valid() || ::syncfs(fd.Get()) != 0)
        throw EWriteError(CannotWriteMessage(folder, errno));
}

int LockDescriptor(int fd, bool exclusive, bool wait) noexcept {
    const int operation = (exclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB);
    while (::flock(fd, operation) != 0)
        if (errno != EINTR)
            return errno;
    return 0;
}

// Errors name path, the name the caller knows, even when target is the link's resolved file.
void ReplaceFileAtomic(const std::string& path, std::string_view bytes,
                       const TReplaceOptions& options) {
    const std::string target = options.FollowLink ? LinkTarget(path) : path;
    // A file that may not be written stays as it is, though the folder would let us replace it.
    if (options.RefuseReadOnly && IsWriteProtected(target))
        throw EFCreateError(CannotCreateMessage(path, errno));
    std::random_device random;
    TFd fd;
    std::string name;
    // Random names are tried with O_EXCL until one is new. EEXIST is retried, any other error
    // throws at once, and the collision at attempt 100 (the 101st try) gives up.
    for (int attempt = 0; !fd.Valid(); ++attempt) {
        name = target + '.' + Hex8(static_cast<uint32_t>(random()), TLetterCase::Lower) +
               std::string(TemporarySuffix);
        fd = TFd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                        static_cast<mode_t>(options.CreateMode)));
        if (!fd.Valid() && (errno != EEXIST || attempt == 100))
            throw EFCreateError(CannotCreateMessage(path, errno));
    }
    // From here any throw unlinks the temporary, and the old file is left as it was.
    TTemporaryName temporary(name);
    struct stat old {};
    // Copies only the permission bits (07777) of an existing regular file; when there is no such
    // file, the temporary keeps CreateMode as the umask left it.
    if (options.KeepMode && ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(fd.Get(), old.st_mode & 07777);
    WriteAll(fd.Get(), bytes, path);
    // fsync comes before the rename, so the target name never points at data that is not yet on
    // disk.
    if (::fsync(fd.Get()) != 0 || !fd.Close())
        throw EWriteError(CannotWriteMessage(path, errno));
    if (::rename(temporary.Path().c_str(), target.c_str()) != 0)
        throw EFCreateError(CannotCreateMessage(path, errno));
    // The temporary's name is now the target, so the guard must not unlink it.
    temporary.Keep();
    // Makes the rename itself durable; a folder that cannot be synced changes nothing above.
    SyncFolder(ExtractFileDir(target));
}

// Matches by length, then the target prefix, the dot and the .tmp suffix; the eight characters
// between are not examined.
bool IsReplacementTemporary(std::string_view name, std::string_view target) noexcept {
    return name.size() == target.size() + TemporaryExtra &&
           name.substr(0, target.size()) == target && name[target.size()] == '.' &&
           name.substr(name.size() - TemporarySuffix.size()) == TemporarySuffix;
}

} // namespace korvane
