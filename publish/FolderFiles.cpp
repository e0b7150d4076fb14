/*
 * Places archives in a destination folder by the cheapest of three ways. An archive already there
 * with the right size and CRC-32 is kept. Otherwise a regular file of the right size at linkFrom
 * is hard-linked. Failing both, the archive is copied from the project while its CRC is checked.
 * Unless direct is asked for, a copy is written under PartSuffix and renamed into place, so the
 * final name holds only a whole archive. Link, rename and tree removal raise EFCreateError, except
 * for the link errors that mean a copy must be made instead.
 */
#include "publish/FolderFiles.h"

#include "model/Crc32.h"
#include "model/Exception.h"
#include "model/FileIo.h"
#include "model/FileUtils.h"
#include "publish/Publish.h"
#include "workers/ChecksumFile.h"
#include "workers/SourceFile.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane {

namespace {

// Copies move 1 MiB at a time, and progress is told once per block.
constexpr int64_t BlockSize = 1 << 20;

} // namespace

bool IsWholeArchive(const std::string& path, const TArchiveRef& archive) {
    // lstat keeps a symbolic link from counting as the archive; the size is compared before the
    // costlier full CRC read.
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size != archive.Size)
        return false;
    try {
        uint32_t crc = 0;
        // A file that cannot be checksummed counts as not matching, so it gets replaced.
        ChecksumFile(path, {}, crc);
        return crc == archive.Crc;
    } catch (const Exception&) {
        return false;
    }
}

void CopyArchive(const std::string& from, const std::string& to, const TArchiveRef& archive,
                 const std::function<void(int64_t)>& progress) {
    TSourceFile source(from);
    TFd target(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!target.Valid())
        throw EFCreateError(CannotCreateMessage(to, errno));
    try {
        // Checked before any data is written; the catch below removes the target that is already
        // open.
        if (source.Size() != archive.Size)
            throw EPublishRefused(archive.Name + ": the project's archive holds " +
                                  std::to_string(source.Size()) + " bytes, its index says " +
                                  std::to_string(archive.Size) + " (changed during the publish?)");
        std::vector<char> buffer(static_cast<size_t>(BlockSize));
        uint32_t reg = 0xFFFFFFFFu;
        for (int64_t rest = source.Size(); rest > 0;) {
            const int64_t n = std::min(rest, BlockSize);
            source.ReadExactly(buffer.data(), n);
            // The CRC covers the very bytes that are written, not a second read of the source.
            reg = Crc32Update(reg, buffer.data(), n);
            WriteAll(target.Get(), std::string_view(buffer.data(), static_cast<size_t>(n)), to);
            rest -= n;
            if (progress)
                progress(n);
        }
        // A mismatch shows only after everything is written, and the catch removes the file.
        if (Crc32Final(reg) != archive.Crc)
            throw EPublishRefused(archive.Name +
                                  ": the project's archive does not match the "
                                  "CRC-32 its index gives (changed during the publish?)");
        // A write failure may be reported only at close, so its result is checked.
        if (!target.Close())
            throw EWriteError(CannotWriteMessage(to, errno));
    } catch (...) {
        // A disk that filled up gets its space back; a resumed run starts this file again.
        target.Close();
        ::unlink(to.c_str());
        throw;
    }
}

bool LinkFile(const std::string& from, const std::string& to) {
    if (::link(from.c_str(), to.c_str()) == 0)
        return true;
    // A file already at the target is unlinked and the link is tried once more.
    if (errno == EEXIST && ::unlink(to.c_str()) == 0 && ::link(from.c_str(), to.c_str()) == 0)
        return true;
    // These errors mean no link can be made here, such as across file systems or past the link
    // limit; false lets the caller copy instead.
    if (errno == EXDEV || errno == EPERM || errno == EMLINK || errno == ENOTSUP)
        return false;
    throw EFCreateError(CannotCreateMessage(to, errno));
}

void RenameFile(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        throw EFCreateError(CannotCreateMessage(to, errno));
}

void RemoveTree(const std::string& path) {
    std::error_code error;
    // The error_code form reports failures through error rather than throwing, and a path that
    // does not exist is no error.
    std::filesystem::remove_all(path, error);
    if (error)
        throw EFCreateError(CannotCreateMessage(path, error.value()));
}

} // namespace korvane

namespace korvane {

TPlaced PlaceArchive(const std::string& from, const std::string& path, const TArchiveRef& archive,
                     const std::string& linkFrom, const std::function<void(int64_t)>& progress,
                     bool direct) {
    // Matching by content lets a resumed run skip finished archives; progress still counts the
    // full size, so totals add up.
    if (IsWholeArchive(path, archive)) {
        if (progress)
            progress(archive.Size);
        return TPlaced::Kept;
    }
    struct stat status {};
    // The link source is checked for type and size only; its content is not read.
    if (!linkFrom.empty() && ::lstat(linkFrom.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        status.st_size == archive.Size && LinkFile(linkFrom, path)) {
        if (progress)
            progress(archive.Size);
        return TPlaced::Linked;
    }
    // Direct writes straight to path; on failure CopyArchive unlinks what it wrote.
    if (direct) {
        CopyArchive(from, path, archive, progress);
        return TPlaced::Copied;
    }
    const std::string part = path + std::string(PartSuffix);
    CopyArchive(from, part, archive, progress);
    // The archive appears at path only once it is whole and checked; rename replaces any old file
    // there in one step.
    RenameFile(part, path);
    return TPlaced::Copied;
}

} // namespace korvane
