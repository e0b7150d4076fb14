/*
 * Reads and changes the releases layout of a destination: release IDs, the current link, the
 * publish record, listings and rollback. Paths taken from the folder pass RefuseLink before they
 * are used. current is only replaced by renaming a new link over it, and the record's Next is
 * written before such a switch and cleared after it.
 */
#include "publish/Releases.h"

#include "model/Crc32.h"
#include "model/Exception.h"
#include "model/FileIo.h"
#include "model/FileUtils.h"
#include "model/PatchList.h"
#include "publish/DestLock.h"
#include "publish/FolderFiles.h"
#include "publish/Publish.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace korvane {

namespace fs = std::filesystem;

std::string MakeReleaseId(int64_t unixTime, uint32_t indexCrc) {
    return UtcStamp(unixTime) + '-' + Hex8(indexCrc, TLetterCase::Lower);
}

// The link must read releases/ followed by a valid ID. Any other text is shown cut to 64 bytes,
// with control bytes replaced by '?', so a link text cannot put line breaks or terminal controls
// into the message.
std::string ReleaseOfLink(std::string_view target, const std::string& where) {
    const std::string_view prefix = ReleasesFolder;
    if (target.starts_with(prefix) && IsReleaseId(target.substr(prefix.size())))
        return std::string(target.substr(prefix.size()));
    std::string shown(target.substr(0, 64));
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20)
            c = '?';
    throw EPublishRefused("\"" + where + CurrentLink + "\" points to \"" + shown +
                          "\", not to releases/<ID>; fix or remove the link by hand");
}

// lstat examines the path itself, not what a link leads to; a missing path, or one lstat cannot
// examine, passes.
void RefuseLink(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
        throw EPublishRefused("\"" + path +
                              "\" is a symbolic link; only current may be one in a destination");
}

std::string LiveRelease(const std::string& dest) {
    // releases is checked without its slash, since lstat of a path ending in '/' would follow a
    // link. Any read_symlink error reads as no live release, whether current is missing or is a
    // plain file or folder.
    RefuseLink(dest + "releases");
    std::error_code error;
    const fs::path target = fs::read_symlink(dest + CurrentLink, error);
    if (error)
        return {};
    const std::string id = ReleaseOfLink(target.string(), dest);
    RefuseLink(dest + ReleasesFolder + id);
    return id;
}

std::vector<std::string> ReleaseIds(const std::string& dest) {
    RefuseLink(dest + "releases");
    std::vector<std::string> ids;
    std::error_code error;
    // A failed listing, or a failed type check on any entry, sets error and ends the loop with the
    // IDs found so far. Sorting puts the oldest first, since every ID starts with its time stamp.
    for (fs::directory_iterator it(dest + ReleasesFolder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!IsReleaseId(name))
            continue;
        RefuseLink(it->path().string());
        if (it->is_directory(error))
            ids.push_back(name);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

void SwitchCurrent(const std::string& dest, const std::string& id) {
    // A new link under a name of this run, renamed over the old one: readers see one or the
    // other, never none.
    const std::string temporary = dest + ".current-" + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    // The target is relative, releases/<ID>, so it resolves inside DEST. A leftover temporary from
    // an earlier process with the same process ID was unlinked first, so symlink does not fail on
    // it.
    const std::string target = std::string(ReleasesFolder) + id;
    if (::symlink(target.c_str(), temporary.c_str()) != 0)
        throw EFCreateError(CannotCreateMessage(temporary, errno));
    RenameFile(temporary, dest + CurrentLink);
    if (!SyncFolder(dest))
        throw EWriteError(CannotWriteMessage(dest, errno));
}

std::vector<std::string> ReleasesBeyond(const std::vector<std::string>& ids, int keep,
                                        const std::string& live, const std::string& previous) {
    std::vector<std::string> removed;
    // count is the number of releases left; the walk goes oldest first and stops once keep remain,
    // with a negative keep counting as 0. With A to E, keep 2, live E and previous D, releases A,
    // B and C go. live and previous are never removed.
    size_t count = ids.size();
    for (const auto& id : ids) {
        if (count <= static_cast<size_t>(std::max(keep, 0)))
            break;
        if (id == live || id == previous)
            continue;
        removed.push_back(id);
        --count;
    }
    return removed;
}

std::optional<TPublishRecord> ReadRecordFile(const std::string& dest) {
    const std::string path = dest + PublishRecordName;
    struct stat status {};
    // No record file means no record. Only a regular file is size-checked here; anything else
    // reaches ReadRegularFile with TLinks::Refuse. Any read or parse error comes back as
    // EPublishRefused prefixed with the path.
    if (::lstat(path.c_str(), &status) != 0)
        return std::nullopt;
    if (S_ISREG(status.st_mode) && static_cast<uint64_t>(status.st_size) > MaxRecordBytes)
        throw EPublishRefused(RecordTooLarge(path, static_cast<uint64_t>(status.st_size)));
    try {
        return ParsePublishRecord(ReadRegularFile(path, TLinks::Refuse));
    } catch (const std::exception& e) {
        throw EPublishRefused(path + ": " + e.what());
    }
}

void WriteRecordFile(const std::string& dest, const TPublishRecord& record) {
    ReplaceFileAtomic(dest + PublishRecordName, FormatPublishRecord(record));
}

std::vector<TReleaseInfo> ListReleases(const std::string& dest, const TCodePage& codePage,
                                       bool wait) {
    const TDestLock lock(dest, wait, TDestLockMode::Shared);
    const std::string live = LiveRelease(dest);
    std::vector<TReleaseInfo> list;
    for (const auto& id : ReleaseIds(dest)) {
        TReleaseInfo info;
        info.Id = id;
        info.Live = id == live;
        const std::string folder = dest + ReleasesFolder + id + '/';
        auto entries = NewItemMap<TPatchItem>();
        LoadPatchList(folder, *entries, codePage);
        entries->ForEach([&](const std::string&, const TPatchItem&) { ++info.Entries; });
        std::error_code error;
        // Sums every regular file under the release and skips symbolic links. Archives hard-linked
        // between releases count in each one. A listing error ends the sum early.
        for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error))
            if (it->is_regular_file(error) && !it->is_symlink(error))
                info.Bytes += static_cast<int64_t>(it->file_size(error));
        list.push_back(std::move(info));
    }
    return list;
}

std::string RollbackTarget(const std::vector<std::string>& ids, const std::string& live,
                           const std::string& to, const std::string& where) {
    std::string target = to;
    // With no target given, the last ID below live in sorted order is the newest older release:
    // ids A, B, C with C live give B. With no live release, no ID sorts below the empty string, so
    // the rollback is refused.
    if (target.empty())
        for (const auto& id : ids) // oldest first; IDs sort in the order they were published
            if (id < live)
                target = id;
    if (target.empty())
        throw EPublishRefused("\"" + where + "\" has no release before " +
                              (live.empty() ? std::string("the live one") : live));
    // Only an ID that is there: the name becomes part of a path.
    if (std::find(ids.begin(), ids.end(), target) == ids.end())
        throw EPublishRefused("\"" + where + "\" has no release " + target);
    return target;
}

TRollback Rollback(const std::string& dest, const std::string& to, bool wait) {
    const TDestLock lock(dest, wait);
    TRollback result;
    result.From = LiveRelease(dest);
    auto record = ReadRecordFile(dest).value_or(TPublishRecord{});
    result.To = RollbackTarget(ReleaseIds(dest), result.From, to, dest);
    const std::string index = dest + ReleasesFolder + result.To + '/' + PatchListName;
    const uint32_t crc = BytesCrc32(ReadRegularFile(index, TLinks::Refuse));
    if (result.AlreadyLive())
        return result;
    // The same two writes as a publish: Next goes in before the switch, so a stopped rollback
    // leaves a record that Knows the live index. The full record follows once current has moved,
    // with Pending kept as it was.
    record.Next = crc;
    WriteRecordFile(dest, record);
    SwitchCurrent(dest, result.To);
    record.Index = crc;
    record.Next.reset();
    record.Release = result.To;
    record.Previous = result.From;
    record.PublishedAt = UnixNow();
    WriteRecordFile(dest, record);
    return result;
}

} // namespace korvane
