#pragma once

// What the SSH publish, listing and rollback share: commands on the server and the session
// that holds the destination's lock.

#include "publish/Process.h"
#include "publish/PublishRecord.h"
#include "publish/SshPublish.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// Shell commands on the server over ssh; every path in them is quoted.
class TRemote {
public:
    TRemote(const TSshTarget& target, const std::string& sshCommand);

    // Runs script in the destination folder; raises Exception with its error text on failure.
    std::string Run(const std::string& script, std::string_view input = {}) const;
    std::vector<std::string> Argv(const std::string& script) const;
    std::string Path(std::string_view relative = {}) const; // quoted
    const TSshTarget& Target() const { return FTarget; }
    std::string Where() const { return FTarget.Host + ":" + FTarget.Path; }
    // The ssh command line for rsync's -e, which splits it at spaces itself.
    std::string SshCommandLine() const;

private:
    TSshTarget FTarget;
    std::vector<std::string> FSsh;
};

// The destination as one session read it.
struct TSshState {
    bool Flat = false;      // a patchlist.xml in the folder itself
    std::string Live;       // the release current points to
    std::string RecordText; // empty when there is none
    std::string LiveIndex;  // the live release's patchlist.xml
    std::string FlatIndex;  // the folder's own patchlist.xml (in place)
    std::optional<uint32_t> FlatCrc;
    std::optional<uint32_t> LiveCrc;
    std::vector<std::string> Ids; // releases, oldest first
    // With details: each release's index and its bytes.
    std::map<std::string, std::string> Indexes;
    std::map<std::string, int64_t> Bytes;
};

// Holds the destination's lock (flock on the server, for as long as this object lives: when
// this program ends however it ends, ssh ends and the lock goes with it) and reads its state
// in the same session, since every session costs a round trip and a login. Raises
// EPublishInUse when another run holds it and wait is false.
class TSshSession {
public:
    TSshSession(const TRemote& remote, bool wait, bool details);

    TSshState State;

private:
    TBackgroundProcess FProcess;
};

// The line handler for rsync's "--out-format=%l %n" ("<bytes> <name>" for every file it
// sent; links and files already there are not named): each archive sent is counted in
// report's CopiedFiles and CopiedBytes and told to hooks.
std::function<void(std::string_view)> CountArchivesSent(TPublishReport& report,
                                                        const TPublishHooks& hooks);

// Writes the record through a temporary file renamed over the old one.
void WriteRemoteRecord(const TRemote& remote, const std::string& text);
// The record the session read; nothing when there is none. Raises EPublishRefused for one
// that cannot be read.
std::optional<TPublishRecord> RemoteRecord(const TRemote& remote, const TSshState& state);

// The in-place layout over SSH, under the session's lock (see PublishOverSsh).
TPublishReport PublishInPlaceOverSsh(const TPublishOptions& options, const TRemote& remote,
                                     const TSshState& state, const TPublishHooks& hooks);

} // namespace korvane
