#pragma once

#include "model/PatchItem.h"
#include "model/ProjectSession.h"
#include "model/Shard.h"
#include "model/hashtable.h"
#include "workers/ArchiveFormat.h"

#include <chrono>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane::cli {

// Exit statuses of korvane-cli.
inline constexpr int ExitOk = 0;
inline constexpr int ExitFailed = 1; // some entries failed to build or verify
inline constexpr int ExitUsage = 2;  // bad arguments or input (folders, list file, names)

// A problem with the arguments or the input that stops the command before it changes
// anything; reported as one line and exit status 2.
class TUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TConsole {
    std::ostream& Out;
    std::ostream& Err;
    bool ErrIsTerminal = false;
    bool Verbose = false; // name every file left out, not one line per folder
    bool Changed = false; // set by a command once its change is committed
};

struct TBuildOptions {
    std::string Input;   // folder with the original files
    std::string Project; // project folder
    int Jobs = 1;
    int Level = DefaultLevel;
    std::vector<std::string> Excludes;
    bool Force = false; // add: compress every file again; new: replace a project
    bool Quiet = false;
    std::string CodePage = TCodePage::Default; // of the names in patchlist.xml
    bool Json = false;           // one JSON document on standard output (docs/json.md)
    std::optional<TShard> Shard; // build only this shard and leave a part for merge
    bool Wait = false;           // wait for another run on the project instead of failing
};

struct TVerifyOptions {
    std::string Project;
    std::string Input;                 // empty: originals are not compared
    std::vector<std::string> Excludes; // files of Input the list leaves out on purpose
    int Jobs = 1;
    bool Quiet = false;
    std::string CodePage = TCodePage::Default;
    bool Json = false;
    bool Wait = false;
    bool Strict = false; // files no entry lists count as problems
};

struct TPublishCommand {
    std::string Project;
    std::string Dest; // a folder, or [USER@]HOST:PATH
    bool InPlace = false;
    int Keep = 5;
    std::chrono::seconds Grace = std::chrono::hours(24);
    bool Force = false;
    bool Wait = false;
    bool DryRun = false;
    bool Json = false;
    bool Quiet = false;
    std::string CodePage = TCodePage::Default;
    int Jobs = 1;
    std::string SshCommand;                // empty: ssh
    std::string Endpoint;                  // s3://: an S3-compatible service, path-style
    std::string CacheControl = "no-cache"; // s3://: of the archives
};

struct TVerifyUrlOptions {
    std::string Url;
    int Jobs = 4;
    long Timeout = 30; // seconds without progress
    int Retries = 2;
    bool Quiet = false;
    bool Json = false;
    std::string CodePage = TCodePage::Default;
};

int RunNew(const TBuildOptions& options, TConsole& console);
int RunAdd(const TBuildOptions& options, TConsole& console);
int RunList(const std::string& project, TConsole& console, bool wait = false, bool json = false,
            const std::string& codePage = TCodePage::Default);
int RunDelete(const std::string& project, const std::vector<std::string>& names, TConsole& console,
              bool wait = false, const std::string& codePage = TCodePage::Default,
              bool quiet = false);
int RunVerify(const TVerifyOptions& options, TConsole& console);
int RunMerge(const std::string& project, bool quiet, bool wait, TConsole& console,
             const std::string& codePage = TCodePage::Default);
int RunPlan(const TBuildOptions& options, TConsole& console);
int RunSync(const TBuildOptions& options, TConsole& console);
int RunDiff(const std::string& oldProject, const std::string& newProject, bool json, bool wait,
            TConsole& console, const std::string& codePage = TCodePage::Default);
int RunPrune(const std::string& project, bool dryRun, bool json, bool wait, TConsole& console,
             const std::string& codePage = TCodePage::Default);
int RunPublish(const TPublishCommand& command, TConsole& console);
// DEST s3://BUCKET/PREFIX: object storage, in place.
inline constexpr int DefaultS3Jobs = 8;
bool IsS3Destination(const std::string& dest);
int RunPublishS3(const TPublishCommand& command, TConsole& console);
// dest: a folder or [USER@]HOST:PATH (sshCommand: the remote shell, empty for ssh).
int RunReleases(const std::string& dest, bool json, bool wait, const std::string& codePage,
                const std::string& sshCommand, TConsole& console);
int RunRollback(const std::string& dest, const std::string& to, bool json, bool quiet, bool wait,
                const std::string& sshCommand, TConsole& console);
int RunVerifyUrl(const TVerifyUrlOptions& options, TConsole& console);
// True for an argument of verify that names a web address rather than a project folder.
bool IsUrl(const std::string& text);

// The globs of an exclusion file: one a line, blank lines and lines starting with '#' skipped.
std::vector<std::string> ReadExcludeFile(const std::string& path);

// Shared by the commands.
// Raises when the names of project's index look written in another code page than the one
// a writing command would write them back in.
void RequireIndexCodePage(const std::string& project, const std::string& codePage);
int StoppedStatus(); // 128 + the stop signal, 0 when none came
// 0 once the change is made (console.Changed is set then); StoppedStatus when a stop
// cancelled it; ExitUsage when it failed, said on standard error.
int CommitStatus(const TCommitOutcome& outcome, TConsole& console);
// What a stopped run tells on standard error: the signal, and whether the project changed.
void ReportStop(TConsole& console);

} // namespace korvane::cli
