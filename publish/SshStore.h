#pragma once

#include "publish/SshDest.h"
#include "publish/Store.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

// A destination on another machine over SSH: the lock and the state in one session on the
// server, archives with rsync (one run per put, over the session's connection), every other
// step one script the session runs: a publish costs one login.
// The server needs rsync, a POSIX shell, flock, GNU stat and sync, and mv -T.
class TSshStore : public TReleaseStore {
public:
    TSshStore(const TSshTarget& target, const std::string& sshCommand);

    std::string Where() const override { return FRemote.Where(); }
    // Names in a code page go through rsync's --iconv, which converts DEST's path as well:
    // DEST's path must be ASCII then.
    void UseNames(const TDestNames& names) override;
    void Lock(bool wait, bool write) override;
    void Create() override;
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
    TSshState& State();
    // A script in DEST, through the session (no login of its own).
    std::string Run(const std::string& script, std::string_view input = {}) const;
    // The sizes of the regular files among paths (relative to DEST), none through a link.
    std::map<std::string, int64_t> RegularSizes(const std::vector<std::string>& paths) const;
    // What a put would do (dry run): kept where one of folders holds the archive whole (by
    // size alone when keptBySize, else by size and cksum), linked where linkFrom holds its
    // size, copied otherwise.
    TPutTally WouldPut(const std::vector<TArchiveRef>& archives, const std::string& sourceDir,
                       const std::vector<std::string>& folders, const std::string& linkFrom,
                       bool keptBySize);
    // The shell line rsync's server side runs first: refuses a folder on the way that is a
    // link, makes folder. Empty when the check went ahead in a script of its own.
    std::string Prepare(const std::string& folder, const std::vector<TArchiveRef>& archives);
    // rsync's options with the names' conversion, where DEST holds them in a code page.
    std::vector<std::string> RsyncOptions(std::vector<std::string> options) const;

    // A session: the lock, the state, and the connection later steps share.
    void Open(TSessionMode mode);

    // A folder only this user reads, for the shared connection's socket; removed with the
    // store, after the session.
    struct TControlFolder {
        std::string Path;
        ~TControlFolder();
    };

    TRemote FRemote;
    TControlFolder FControl;
    int FSessions = 0;
    bool FWait = false;
    mutable std::optional<TSshSession> FSession;
};

} // namespace korvane
