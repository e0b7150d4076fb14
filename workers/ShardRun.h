#pragma once

#include "model/FileItem.h"
#include "model/LeftOut.h"
#include "model/ShardPart.h"
#include "workers/BuildArchive.h"
#include "workers/BuildEnding.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvane {

// Holds a shard's staging folder exclusively while the shard runs, so that a second run of
// the same shard on this machine, or a merge, cannot take it meanwhile.
class TStagingLock {
public:
    // Creates the folder when create is set. False from Locked() when another run holds it.
    TStagingLock(const std::string& folder, bool create);
    ~TStagingLock();
    TStagingLock(const TStagingLock&) = delete;
    TStagingLock& operator=(const TStagingLock&) = delete;
    bool Exists() const { return FFd >= 0; }
    bool Locked() const { return FLocked; }

private:
    int FFd = -1;
    bool FLocked = false;
};

// One shard's part of a build: which of the scanned files it builds, where their new
// archives go, and the part file it leaves for the merge.
class TShardRun {
public:
    // Keeps only this shard's files in items; clears what an earlier run of the same shard
    // left. base: fingerprint of the project's list as found; listed: whether that list
    // has an entry of a name.
    TShardRun(const TShard& shard, TShardMode mode, int level, std::string base,
              std::function<bool(const std::string&)> listed, const std::string& inputDir,
              const std::string& projectDir, std::vector<TFileItem*>& items,
              const std::vector<TLeftOut>& skipped);

    // Where the i-th file's new archive is built: in place when the list names no entry
    // there, else in the staging folder under a short name of its own, so that no archive
    // the list describes changes before the merge.
    std::string StagingPathFor(size_t i, const TFileItem& file) const;

    // Writes the part file from the results (in the order of items), after the archives it
    // names are durable. Failed files are recorded for the merge, which reports them, and
    // failed hears of each; the shard itself succeeds once its part is written.
    TBuildTally
    Finish(const std::vector<TFileItem*>& items, std::vector<TBuildResult>& results,
           const std::vector<std::string>& paths,
           const std::function<void(const std::string& name, const std::string& why)>& failed);
    // "<shard> is ready for korvane-cli merge"'s shard, and what Finish recorded as failed.
    const TShardPart& Part() const { return FPart; }

private:
    TShardPart FPart;
    std::string FProjectDir;
    std::string FStagingDir;
    std::function<bool(const std::string&)> FListed;
    std::unique_ptr<TStagingLock> FLock;
};

} // namespace korvane
