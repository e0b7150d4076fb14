#pragma once

#include "publish/Publish.h"
#include "publish/Releases.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// A destination on another machine, reached with ssh: [USER@]HOST:PATH, as rsync writes it.
struct TSshTarget {
    std::string Host; // with USER@ when given
    std::string Path; // ends with '/'; relative paths start at the login's home folder
};

// Nothing when text is a local path: no ':' or a '/' before the first ':' (write ./a:b for a
// local folder named so). Raises std::invalid_argument for an address ssh or rsync would
// read otherwise: a host that starts with '-', HOST::MODULE, no path, ~USER.
std::optional<TSshTarget> ParseSshTarget(std::string_view text);
// True when text names a place on another machine (an SSH address or a URL), not a folder.
bool IsRemoteDestination(std::string_view text);

// text as one word of a POSIX shell, whatever it holds.
std::string ShellQuote(std::string_view text);

// The remote shell's command line: sshCommand split as rsync splits its -e (empty: "ssh").
// Raises std::invalid_argument for an unclosed quote.
std::vector<std::string> SshArguments(const std::string& sshCommand);

// Publishes to a server over SSH (TSshStore, SshStore.h): rsync copies the archives (in the
// releases layout into a staging folder, unchanged ones hard-linked from the live release,
// a stopped copy resumed), every other step is a script on the server. The server needs
// rsync, a POSIX shell, flock, GNU stat and mv -T. Raises the errors of PublishToFolder; a
// failing remote command raises Exception with its message.
TPublishReport PublishOverSsh(const TPublishOptions& options, const TSshTarget& target,
                              const std::string& sshCommand, const TPublishHooks& hooks = {});

// releases and rollback on an SSH destination, as ListReleases and Rollback do on a folder.
std::vector<TReleaseInfo> ListReleasesOverSsh(const TSshTarget& target,
                                              const std::string& sshCommand,
                                              const TCodePage& codePage, bool wait);
TRollback RollbackOverSsh(const TSshTarget& target, const std::string& sshCommand,
                          const std::string& to, bool wait);

} // namespace korvane
