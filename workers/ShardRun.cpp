/*
 * TStagingLock keeps an exclusive lock on a shard's staging folder through an open directory
 * descriptor for its lifetime. TShardRun's constructor records the shard's settings, fingerprints
 * the whole scan so the merge can check that every shard saw the same input, narrows items to the
 * files PartitionFiles gives this shard, takes the lock, and clears what an earlier run left.
 * StagingPathFor then chooses, per file, where its archive is written, and Finish, given results
 * in items' order, turns them into part entries, flushes, and writes the part file.
 */
#include "workers/ShardRun.h"

#include "model/Exception.h"
#include "model/FileIo.h"
#include "model/FileUtils.h"
#include "model/PatchList.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace korvane {

TStagingLock::TStagingLock(const std::string& folder, bool create) {
    // The folder is created only when asked for and missing; a failure raises with the system's
    // message.
    if (create && !DirectoryExists(folder) && !ForceDirectories(folder))
        throw EFCreateError("Cannot create folder \"" + folder + "\". " + SysErrorMessage(errno));
    FFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Locked stays false both when the folder cannot be opened and when another holder has it;
    // Exists tells the two apart.
    FLocked = FFd >= 0 && LockDescriptor(FFd, true, false) == 0;
}

TStagingLock::~TStagingLock() {
    if (FFd >= 0)
        ::close(FFd); // releases the lock
}

TShardRun::TShardRun(const TShard& shard, TShardMode mode, int level, std::string base,
                     std::function<bool(const std::string&)> listed, const std::string& inputDir,
                     const std::string& projectDir, std::vector<TFileItem*>& items,
                     const std::vector<TLeftOut>& skipped)
    : FProjectDir(projectDir), FStagingDir(projectDir + ShardStagingName(shard)),
      FListed(std::move(listed)) {
    FPart.Shard = shard;
    FPart.Mode = mode;
    FPart.Level = level;
    FPart.Base = std::move(base);

    std::vector<TShardFile> files;
    files.reserve(items.size());
    // Copied before items is narrowed, so the partition and the fingerprint both cover the full
    // scan.
    for (const TFileItem* item : items)
        files.push_back({item->FileName, item->Size});
    std::vector<std::string> skippedNames;
    for (const auto& skip : skipped) {
        // Relative to the input, so that machines with the input elsewhere agree.
        std::string name =
            skip.Path.rfind(inputDir, 0) == 0 ? skip.Path.substr(inputDir.size()) : skip.Path;
        skippedNames.push_back(name);
        FPart.Skipped.push_back({std::move(name), skip.Reason});
    }
    // owner runs parallel to items. Example: Count 2, owner {0,1,0}: shard 0 keeps items 0 and 2.
    const std::vector<int> owner = PartitionFiles(files, shard.Count);
    FPart.Scan = ScanFingerprint(std::move(files), std::move(skippedNames));

    std::vector<TFileItem*> mine;
    for (size_t i = 0; i < items.size(); ++i)
        if (owner[i] == shard.Index)
            mine.push_back(items[i]);
    items.swap(mine);

    FLock = std::make_unique<TStagingLock>(FStagingDir, true);
    if (!FLock->Locked())
        throw Exception(ShardText(shard) + " is already running in \"" + projectDir + "\"");
    // An earlier run of this shard: its result is replaced, never mixed with this one.
    DeleteFile(projectDir + ShardPartName(shard));
    // The error_code overloads keep a failed removal from throwing; whatever cannot be removed
    // stays.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(FStagingDir, error))
        std::filesystem::remove_all(entry.path(), error);
}

std::string TShardRun::StagingPathFor(size_t i, const TFileItem& file) const {
    // Without a listed callback every archive is staged; the staging name is the index, so i = 7
    // gives the staging folder plus "7".
    if (FListed && !FListed(file.FileName))
        return FProjectDir + NativeName(file.FileName) + ".lzma";
    return FStagingDir + std::to_string(i);
}

TBuildTally TShardRun::Finish(
    const std::vector<TFileItem*>& items, std::vector<TBuildResult>& results,
    const std::vector<std::string>& paths,
    const std::function<void(const std::string& name, const std::string& why)>& failed) {
    // What the scan left out is the same in every shard: the merge names it, once.
    TBuildTally tally;
    for (size_t i = 0; i < items.size(); ++i) {
        TBuildResult& r = results[i];
        const std::string& name = items[i]->FileName;
        if (r.State == TBuildResult::Status::Built || r.State == TBuildResult::Status::Reused) {
            const TFileItem& original = r.Item->Original();
            TShardArchive archive = TShardArchive::Kept;
            std::string slot;
            if (r.State == TBuildResult::Status::Built) {
                // A built archive under the staging folder is Staged, its slot being the rest of
                // the path; one built elsewhere is Placed; a reused one is Kept.
                const bool staged = paths[i].rfind(FStagingDir, 0) == 0;
                archive = staged ? TShardArchive::Staged : TShardArchive::Placed;
                if (staged)
                    slot = paths[i].substr(FStagingDir.size());
            }
            // Kept counts as unchanged; Staged and Placed count as built.
            ++(archive == TShardArchive::Kept ? tally.Unchanged : tally.Built);
            // A kept archive is the project's own, measured where it lies.
            const int64_t archiveSize =
                archive != TShardArchive::Kept
                    ? r.Item->Size
                    : GetFileSize64(FProjectDir + NativeName(r.Item->FileName));
            FPart.Entries.push_back({original.FileName, original.Size, original.Checksum,
                                     r.Item->Checksum, archiveSize, archive, slot});
            continue;
        }
        // A failure goes both to the caller's callback and into the part, so the merge can report
        // it too.
        std::string why = FailureReason(r);
        failed(name, why);
        FPart.Failed.push_back({name, std::move(why)});
    }
    // The archives are on disk before the part that names them: one flush of the file
    // system, however many files.
    SyncFileSystem(FProjectDir);
    // Written after the flush, so the part never names an archive that is not yet on disk.
    WriteShardPart(FProjectDir, FPart);
    return tally;
}

} // namespace korvane
