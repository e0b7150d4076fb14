#pragma once

// What the SSH publish, listing and rollback share: commands on the server and the session
// that holds the destination's lock.

#include "publish/Process.h"
#include "publish/PublishPlan.h"
#include "publish/PublishRecord.h"
#include "publish/SshPublish.h"
#include "publish/Store.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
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
    // The ssh command line for rsync's -e, which splits it itself as SshArguments does.
    std::string SshCommandLine() const;

    // Later commands go through the connection of the next session (OpenSSH's ControlMaster,
    // a socket at socket, in a folder only this user reads): one login per run, not one per
    // step. False, and nothing changes, when the ssh command is not OpenSSH's ssh.
    bool ShareSession(const std::string& socket);
    // The session's command line: the master of the shared connection, when there is one.
    std::vector<std::string> SessionArgv(const std::string& script) const;

private:
    std::vector<std::string> SshWith(const std::vector<std::string>& options,
                                     const std::string& script) const;

    TSshTarget FTarget;
    std::vector<std::string> FSsh;
    std::string FSshText;
    std::string FSocket;
};

// The destination as one session read it.
struct TSshState {
    bool Missing = false;    // DEST is not there (a dry run or a publish before it makes it)
    bool Flat = false;       // a patchlist.xml in the folder itself
    bool HasCurrent = false; // a current link, even one to a missing release
    std::string Live;        // the release current points to
    std::string RecordText;  // empty when there is none
    std::string LiveIndex;   // the live release's patchlist.xml
    std::string FlatIndex;   // the folder's own patchlist.xml (in place)
    std::optional<uint32_t> FlatCrc;
    std::optional<uint32_t> LiveCrc;
    std::vector<std::string> Ids; // releases, oldest first
    std::set<std::string> Odd;    // of record, index, flatindex: there but not a regular file
    // With details: each release's index and its bytes.
    std::map<std::string, std::string> Indexes;
    std::map<std::string, int64_t> Bytes;
};

// Holds the destination's lock (flock on the server, for as long as this object lives: when
// this program ends however it ends, ssh ends and the lock goes with it) and reads its state
// in the same session, since every session costs a round trip and a login. Raises
// EPublishInUse when another run holds it and wait is false, EPublishRefused when the folder
// is not there (unless mode says otherwise) or holds a link out of it.
enum class TSessionMode {
    Create,       // DEST is made (not the folder above it: a missing one is an error)
    Publish,      // a missing DEST reads as an empty one and nothing is made; else locked
    MustExist,    // rollback: a missing DEST is an error
    Listing,      // releases: as MustExist, under a shared lock, and without one where DEST
                  // has no lock file and cannot be written (as a listing of a folder)
    MayBeMissing, // a dry run: as Publish, and no lock file is made either
};
class TSshSession {
public:
    TSshSession(const TRemote& remote, bool wait, bool details, TSessionMode mode);

    TSshState State;

    // Runs script in DEST under the session's lock, through its connection (no login), input
    // on its standard input; returns its output. Raises Exception with its error text when it
    // fails. Not for a missing DEST.
    std::string Run(const std::string& script, std::string_view input = {});

private:
    TBackgroundProcess FProcess;
    std::string FHost;
    std::string FName; // the release the details read are of
};

// Sends the archives named (and nothing else) from the project folder into folder (relative
// to DEST, ends with '/') with rsync -rs, options added (-t, a basis folder, --checksum,
// --size-only). prepare, when given, is a shell line run on the server before its rsync
// starts. Each archive placed is told to hooks; what rsync did with each (sent, linked from a
// basis folder, already there) is counted; raises Exception when rsync fails.
TPutTally SendArchives(const TRemote& remote, const std::string& sourceDir,
                       const std::vector<TArchiveRef>& archives, const std::string& folder,
                       const std::vector<std::string>& options, const std::string& prepare,
                       const TPublishHooks& hooks);

// The POSIX cksum of bytes as the server's "cksum <FILE" prints it: what a finished copy of
// the index is checked against before it can go live.
std::string PosixCksum(std::string_view bytes);
// The same of a local file, read in blocks; empty when it cannot be read.
std::string FilePosixCksum(const std::string& path);

// Shell lines that make a step durable on the server, as the folder store's syncfs and fsync
// do (GNU sync). SyncDest flushes the file system that holds DEST, in one call for a whole
// batch of copies.
inline constexpr const char* SyncDest = "sync -f .";
// Writes its input to name (in DEST) through a temporary file: whole and durable before it
// takes the name, and the name durable after.
std::string ReplaceFileScript(const std::string& name);
// Points current at releases/<id> in one rename, durable.
std::string SwitchCurrentScript(const std::string& id);

// A shell function for the server's scripts: "inside NAME" fails when a folder on NAME's way
// is a symbolic link, so that nothing is written or removed through one.
inline constexpr const char* InsideFunction =
    "inside() { p=$1; while :; do case $p in */*) p=${p%/*}; [ -L \"$p\" ] && return 1;; "
    "*) return 0;; esac; done; }\n";

} // namespace korvane
