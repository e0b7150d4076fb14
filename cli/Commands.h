#pragma once

#include "model/PatchItem.h"
#include "model/ProjectSession.h"
#include "model/Shard.h"
#include "model/hashtable.h"
#include "publish/DestNames.h"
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

// The options of each command, as the parser leaves them and its run function takes them.

// new, add, sync and plan.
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
    bool DryRun = false;         // sync: print what plan prints and change nothing
    bool Verbose = false;        // name every file left out, not one line per folder
};

struct TListOptions {
    std::string Project;
    bool Json = false;
    bool Wait = false;
    std::string CodePage = TCodePage::Default;
};

struct TDeleteOptions {
    std::string Project;
    std::vector<std::string> Names; // '/' or '\\' between folders, letter case ignored
    bool Json = false;
    bool Quiet = false;
    bool Wait = false;
    bool Force = false; // write names back in CodePage even when they look written in another
    std::string CodePage = TCodePage::Default;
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
    bool Verbose = false;
};

struct TDiffOptions {
    std::string OldProject;
    std::string NewProject;
    bool Json = false;
    bool Wait = false;
    std::string CodePage = TCodePage::Default;
};

struct TPruneOptions {
    std::string Project;
    bool DryRun = false;
    bool Json = false;
    bool Quiet = false; // no listing of what is removed and no summary
    bool Wait = false;
    bool Force = false;
    std::string CodePage = TCodePage::Default;
};

struct TMergeOptions {
    std::string Project;
    bool Json = false;
    bool Quiet = false;
    bool Wait = false;
    bool Force = false;
    bool Verbose = false;
    std::string CodePage = TCodePage::Default;
};

// publish's options, from which RunPublish fills the core's TPublishOptions.
struct TPublishCommand {
    std::string Project;
    std::string Dest; // a folder, or [USER@]HOST:PATH
    bool InPlace = false;
    int Keep = 5;
    std::chrono::seconds Grace = std::chrono::hours(24);
    bool GraceGiven = false;
    bool Force = false;
    bool Wait = false;
    bool DryRun = false;
    bool Json = false;
    bool Quiet = false;
    std::string CodePage = TCodePage::Default;
    std::optional<TNameForm> DestNames; // --dest-names; empty: what DEST holds
    int Jobs = 1;
    std::string SshCommand;                // empty: ssh
    std::string Endpoint;                  // s3://: an S3-compatible service, path-style
    std::string CacheControl = "no-cache"; // s3://: of the archives
};

// releases and rollback.
struct TReleasesOptions {
    std::string Dest;       // a folder or [USER@]HOST:PATH
    std::string SshCommand; // the remote shell; empty: ssh
    bool Json = false;
    bool Wait = false;
    std::string CodePage = TCodePage::Default;
};

struct TRollbackOptions {
    std::string Dest;
    std::string SshCommand;
    std::string To; // empty: the release before the live one
    bool Json = false;
    bool Quiet = false;
    bool Wait = false;
    std::string CodePage = TCodePage::Default;
};

struct TVerifyUrlOptions {
    std::string Url;
    int Jobs = 4;
    long Timeout = 30; // seconds without progress
    int Retries = 2;
    bool Quiet = false;
    bool Json = false;
    std::string CodePage = TCodePage::Default;
    std::string CaFile; // trusted CAs; "" for CURL_CA_BUNDLE, SSL_CERT_FILE or the system's
    TNameForm UrlNames = TNameForm::Utf8; // --url-names
};

int RunNew(const TBuildOptions& options, TConsole& console);
int RunAdd(const TBuildOptions& options, TConsole& console);
int RunList(const TListOptions& options, TConsole& console);
int RunDelete(const TDeleteOptions& options, TConsole& console);
int RunVerify(const TVerifyOptions& options, TConsole& console);
int RunMerge(const TMergeOptions& options, TConsole& console);
int RunPlan(const TBuildOptions& options, TConsole& console);
int RunSync(const TBuildOptions& options, TConsole& console);
int RunDiff(const TDiffOptions& options, TConsole& console);
int RunPrune(const TPruneOptions& options, TConsole& console);
int RunPublish(const TPublishCommand& command, TConsole& console);
// DEST s3://BUCKET/PREFIX: object storage, in place.
inline constexpr int DefaultS3Jobs = 8;
bool IsS3Destination(const std::string& dest);
int RunPublishS3(const TPublishCommand& command, TConsole& console);
int RunReleases(const TReleasesOptions& options, TConsole& console);
int RunRollback(const TRollbackOptions& options, TConsole& console);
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
