#pragma once

#include "publish/DestLock.h"
#include "publish/Store.h"

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace korvane {

// A destination on a file system this machine mounts: a web root, a share.
class TFolderStore : public TReleaseStore {
public:
    explicit TFolderStore(std::string dest); // ends with '/'

    std::string Where() const override { return FDest; }
    void Lock(bool wait, bool write) override;
    void Create() override;
    bool Waited() const override { return FLock && FLock->Waited(); }
    std::optional<std::string> Read(const std::string& name, size_t maxBytes) override;
    std::vector<int64_t> Sizes(const std::vector<TArchiveRef>& archives) override;
    TPutTally Put(const std::vector<TArchiveRef>& archives, const std::string& sourceDir,
                  const TPutTarget& target, const TPublishHooks& hooks) override;
    void Write(const std::string& name, std::string_view bytes) override;
    int64_t Remove(const std::vector<std::string>& names) override;
    TPutTally PutAside(const std::vector<TArchiveRef>& changed, const std::string& sourceDir,
                       std::string_view indexBytes, uint32_t indexCrc, bool dryRun,
                       const TPublishHooks& hooks) override;
    std::optional<double> Burst(const std::vector<TArchiveRef>& changed,
                                const std::string& sourceDir, std::string_view indexBytes,
                                uint32_t indexCrc, const TPublishHooks& hooks) override;
    void RemoveLeftovers() override;

    std::string LiveRelease() override;
    bool HasCurrent() override;
    std::vector<std::string> ReleaseIds() override;
    void Complete(const std::string& staging, const std::string& id,
                  std::string_view indexBytes) override;
    void SwitchCurrent(const std::string& id) override;
    void RemoveReleases(const std::vector<std::string>& ids) override;

private:
    // The archive's path at DEST; refuses a name whose folders lead elsewhere.
    std::string PathOf(const std::string& folder, const std::string& name);
    // folder (a path ending with '/') made where missing, asked of the file system once.
    void MakeFolder(const std::string& folder);
    // What a failed copy leaves, for its message.
    std::string StoppedCopyNote(const std::string& folder, const TPutTally& tally) const;

    std::string FDest;
    bool FExists = false;
    bool FWait = false;
    std::optional<TDestLock> FLock;
    std::set<std::string> FFolders;                          // folders known to be there
    std::vector<std::pair<std::string, std::string>> FBurst; // in place: waiting -> live name
};

} // namespace korvane
