#include "cli/CliMain.h"

#include "cli/ArgumentCheck.h"
#include "cli/Commands.h"
#include "cli/ErrorPrefix.h"
#include "cli/ShardOption.h"
#include "cli/StopSignals.h"
#include "model/CodePage.h"
#include "model/ProgramVersion.h"
#include "publish/GracePeriod.h"
#include "workers/ArchiveFormat.h"
#include "workers/WorkPool.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace korvane::cli {

namespace {

constexpr int MaxJobs = 256;

// Whole decimal numbers only; the wording of other failures is the engine's.
int ParseNumber(const std::string& text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end)
        throw TUsageError("'" + text + "' is not a valid integer value");
    return value;
}

int ParseLevel(const std::string& text) {
    if (text.empty())
        return DefaultLevel;
    const int level = ParseNumber(text);
    if (!IsLevel(level))
        throw TUsageError("--level must be between " + std::to_string(LowestLevel) + " and " +
                          std::to_string(HighestLevel) + ", not " + text);
    return level;
}

int ParseJobs(const std::string& text) {
    if (text.empty())
        return DefaultJobs();
    const int jobs = ParseNumber(text);
    if (jobs < 1 || jobs > MaxJobs)
        throw TUsageError("--jobs must be between 1 and " + std::to_string(MaxJobs) + ", not " +
                          text);
    return jobs;
}

// "Usage: korvane-cli add [OPTIONS] PROJECT INPUT" from the command's help.
std::string UsageLine(const CLI::App& command) {
    const std::string help = command.help();
    const size_t start = help.find("Usage: ");
    if (start == std::string::npos)
        return {};
    return help.substr(start, help.find('\n', start) - start);
}

} // namespace

int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
           bool errIsTerminal) {
    CLI::App app{"Builds, lists, prunes and checks Vessmoor patch sets: a project folder with "
                 "one .lzma archive per file and the index patchlist.xml.",
                 "korvane-cli"};
    app.require_subcommand(1);
    app.set_version_flag("--version", VersionLine("korvane-cli"), "Print the version and exit");

    TBuildOptions build;
    TVerifyOptions verify;
    std::string jobsText, levelText, shardText, project, codePage = TCodePage::Default;
    std::vector<std::string> names, excludeFiles;
    bool json = false, dryRun = false, wait = false, quiet = false, verbose = false, force = false;
    const std::string levelRange = std::to_string(LowestLevel) + "-" + std::to_string(HighestLevel);
    auto addWait = [&](CLI::App* cmd) {
        cmd->add_flag("--wait", wait, "Wait while another run uses the project instead of failing");
    };
    auto addDestWait = [&](CLI::App* cmd) {
        cmd->add_flag("--wait", wait,
                      "Wait while another run uses the project or another publish DEST instead "
                      "of failing");
    };

    // A required positional argument; its name alone says what it is.
    auto positional = [](CLI::App* cmd, const char* name, auto& value, const char* text) {
        cmd->add_option(name, value, text)->required()->option_text(" ");
    };
    auto addCodePage = [&](CLI::App* cmd) {
        cmd->add_option("--codepage", codePage,
                        "Code page of the names in patchlist.xml, as the client reads them "
                        "(default: windows-1252; utf-8 keeps file-system names as they are)")
            ->option_text("NAME");
    };
    auto addExcludes = [&](CLI::App* cmd, std::vector<std::string>& excludes) {
        auto* glob = cmd->add_option("-x,--exclude", excludes,
                                     "Leave out files and folders whose name matches GLOB "
                                     "(letter case ignored); repeatable")
                         ->option_text("GLOB")
                         ->allow_extra_args(false);
        auto* from = cmd->add_option("--exclude-from", excludeFiles,
                                     "Read globs from FILE, one a line ('#' comments); repeatable")
                         ->option_text("FILE")
                         ->allow_extra_args(false);
        return std::make_pair(glob, from);
    };
    auto addVerbose = [&](CLI::App* cmd) {
        cmd->add_flag("-v,--verbose", verbose,
                      "Name every file left out, not one line per folder and reason");
    };
    auto addForceCodePage = [&](CLI::App* cmd) {
        cmd->add_flag("-f,--force", force,
                      "Write even when the index's names look written in another code page");
    };
    // Not for sync: a mirror needs the whole input at once.
    auto addShard = [&](CLI::App* cmd) {
        cmd->add_option("--shard", shardText,
                        "Build only shard K of N (or the job engine's: auto) and leave its part "
                        "for merge")
            ->option_text("K/N|auto");
    };
    auto addBuildOptions = [&](CLI::App* cmd) {
        cmd->add_option("-j,--jobs", jobsText, "Files compressed at once (default: processors)")
            ->option_text("N");
        cmd->add_option("-l,--level", levelText,
                        "Compression preset " + std::to_string(LowestLevel) + " to " +
                            std::to_string(HighestLevel) +
                            " (default: " + std::to_string(DefaultLevel) + ")")
            ->option_text(levelRange);
        addExcludes(cmd, build.Excludes);
        cmd->add_flag("-q,--quiet", build.Quiet, "No progress line and no summary");
        cmd->add_flag("--json", build.Json, "Summary and failed files as JSON on stdout");
        addCodePage(cmd);
        addWait(cmd);
        addVerbose(cmd);
    };

    auto* cmdNew = app.add_subcommand(
        "new", "Build a project from every file below INPUT; --force replaces one already there");
    positional(cmdNew, "INPUT", build.Input, "Folder with the original files");
    positional(cmdNew, "PROJECT", build.Project, "Project folder (created if missing)");
    addBuildOptions(cmdNew);
    addShard(cmdNew);
    cmdNew->add_flag("-f,--force", build.Force,
                     "Replace a project already in PROJECT, deleting its archives that the new one "
                     "does not list");

    auto* cmdAdd = app.add_subcommand(
        "add", "Add or replace entries from the files below INPUT; unchanged files keep their "
               "archives");
    positional(cmdAdd, "PROJECT", build.Project, "Project folder with a patchlist.xml");
    positional(cmdAdd, "INPUT", build.Input, "Folder with the files to add");
    addBuildOptions(cmdAdd);
    addShard(cmdAdd);
    cmdAdd->add_flag("-f,--force", build.Force,
                     "Compress every file again; write even when the index's names look written "
                     "in another code page");

    auto* cmdList = app.add_subcommand(
        "list", "Print Filename, Size and Ratio % of every entry, separated by TABs");
    positional(cmdList, "PROJECT", project, "Project folder");
    addWait(cmdList);
    addCodePage(cmdList);

    auto* cmdDelete = app.add_subcommand(
        "delete", "Remove entries with their archives and the folders this leaves empty");
    positional(cmdDelete, "PROJECT", project, "Project folder");
    positional(cmdDelete, "NAME", names,
               "Relative name of an original file (letter case ignored; '/' or '\\' between "
               "folders)");
    addWait(cmdDelete);
    addCodePage(cmdDelete);
    cmdDelete->add_flag("-q,--quiet", quiet, "No summary");
    addForceCodePage(cmdDelete);

    auto* cmdVerify = app.add_subcommand(
        "verify", "Check every archive against the list, in PROJECT or published at a URL; with "
                  "--input, the originals too");
    positional(cmdVerify, "PROJECT", verify.Project,
               "Project folder, or the base URL (http:// or https://) of a published patch set");
    auto* verifyInput =
        cmdVerify
            ->add_option("-i,--input", verify.Input, "Folder with the original files to compare")
            ->option_text("INPUT");
    cmdVerify->add_option("-j,--jobs", jobsText, "Files checked at once (default: processors)")
        ->option_text("N");
    cmdVerify->add_flag("-q,--quiet", verify.Quiet, "No progress line and no summary");
    cmdVerify->add_flag("--strict", verify.Strict,
                        "Files in PROJECT that no entry lists count as problems (exit 1)");
    addWait(cmdVerify);
    addCodePage(cmdVerify);
    const auto [verifyGlob, verifyFrom] = addExcludes(cmdVerify, verify.Excludes);
    verifyGlob->needs(verifyInput);
    verifyFrom->needs(verifyInput);
    addVerbose(cmdVerify);

    auto* cmdSync = app.add_subcommand(
        "sync", "Like add, then remove the entries whose files are gone from INPUT, so that "
                "PROJECT mirrors INPUT");
    positional(cmdSync, "PROJECT", build.Project, "Project folder with a patchlist.xml");
    positional(cmdSync, "INPUT", build.Input, "Folder the project is to mirror");
    addBuildOptions(cmdSync);
    cmdSync->add_flag("-f,--force", build.Force,
                      "Compress every file again; write even when the index's names look "
                      "written in another code page");

    auto* cmdPlan = app.add_subcommand(
        "plan", "Show what add or sync would do: new, changed, unchanged, removed and left-out "
                "files; writes nothing");
    positional(cmdPlan, "PROJECT", build.Project, "Project folder with a patchlist.xml");
    positional(cmdPlan, "INPUT", build.Input, "Folder with the files to add");
    cmdPlan->add_option("-j,--jobs", jobsText, "Files read at once (default: processors)")
        ->option_text("N");
    cmdPlan
        ->add_option("-l,--level", levelText,
                     "Compression preset of the build (default: " + std::to_string(DefaultLevel) +
                         ")")
        ->option_text(levelRange);
    addExcludes(cmdPlan, build.Excludes);
    cmdPlan->add_flag("--json", build.Json, "Output as JSON");
    addWait(cmdPlan);
    addCodePage(cmdPlan);

    auto* cmdDiff = app.add_subcommand(
        "diff", "Compare two projects: new, changed and removed entries and what clients download");
    std::string oldProject;
    positional(cmdDiff, "OLD", oldProject, "Project folder of the previous release");
    positional(cmdDiff, "NEW", project, "Project folder of the new release");
    cmdDiff->add_flag("--json", json, "Output as JSON");
    addWait(cmdDiff);
    addCodePage(cmdDiff);

    auto* cmdPrune = app.add_subcommand(
        "prune", "Remove files that no entry lists (orphan archives, stale staging files) and the "
                 "folders this empties");
    positional(cmdPrune, "PROJECT", project, "Project folder");
    cmdPrune->add_flag("-n,--dry-run", dryRun, "Only show what would be removed");
    cmdPrune->add_flag("--json", json, "Output as JSON");
    addWait(cmdPrune);
    addCodePage(cmdPrune);
    addForceCodePage(cmdPrune);

    cmdList->add_flag("--json", json, "Output as JSON");
    cmdVerify->add_flag("--json", verify.Json, "Output as JSON");
    auto* cmdMerge = app.add_subcommand(
        "merge", "Check the shards' parts in PROJECT and commit them as one patchlist.xml");
    positional(cmdMerge, "PROJECT", project, "Project folder the shards built into");
    cmdMerge->add_flag("-q,--quiet", quiet, "No summary");
    addWait(cmdMerge);
    addCodePage(cmdMerge);
    addVerbose(cmdMerge);
    addForceCodePage(cmdMerge);

    TPublishCommand publish;
    std::string keepText, graceText, timeoutText, retriesText, rollbackTo;
    auto* cmdPublish = app.add_subcommand(
        "publish", "Copy PROJECT's patch set to DEST, where clients download it, without breaking "
                   "a client mid-update");
    positional(cmdPublish, "PROJECT", publish.Project, "Project folder with a patchlist.xml");
    positional(cmdPublish, "DEST", publish.Dest,
               "Folder clients read (a web root, a mounted share), [USER@]HOST:PATH over SSH, or "
               "s3://BUCKET/PREFIX (keys from AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY, "
               "AWS_SESSION_TOKEN)");
    cmdPublish->add_flag("--in-place", publish.InPlace,
                         "Keep the patch set flat in DEST (archives, then patchlist.xml) instead "
                         "of releases/<ID> and the link current");
    cmdPublish->add_option("--keep", keepText, "Releases kept in DEST (default: 5)")
        ->option_text("N");
    cmdPublish
        ->add_option("--grace", graceText,
                     "In place: how long archives no index lists stay (default: 24h; 0 "
                     "removes them now)")
        ->option_text("DURATION");
    cmdPublish->add_flag("-f,--force", publish.Force,
                         "Publish over a live index Korvane did not publish last");
    cmdPublish->add_flag("-n,--dry-run", publish.DryRun,
                         "Only show what would be copied, linked, switched and removed");
    cmdPublish
        ->add_option("-j,--jobs", jobsText,
                     "Archives verified (to s3://, also uploaded) at once (default: processors; "
                     "8 to s3://)")
        ->option_text("N");
    cmdPublish
        ->add_option("--ssh-command", publish.SshCommand,
                     "Remote shell for an SSH destination, as rsync's -e (default: ssh)")
        ->option_text("CMD");
    cmdPublish
        ->add_option("--endpoint", publish.Endpoint,
                     "s3://: address of an S3-compatible service (default: AWS, by region)")
        ->option_text("URL");
    cmdPublish
        ->add_option("--cache-control", publish.CacheControl,
                     "s3://: Cache-Control of the archives (default: no-cache; patchlist.xml "
                     "always has no-cache)")
        ->option_text("VALUE");
    cmdPublish->add_flag("-q,--quiet", publish.Quiet, "No progress line and no summary");
    cmdPublish->add_flag("--json", publish.Json, "Summary as JSON on stdout");
    addDestWait(cmdPublish);
    addCodePage(cmdPublish);

    auto* cmdReleases = app.add_subcommand(
        "releases", "Print ID, entries, bytes and \"live\" of every release in DEST, separated "
                    "by TABs");
    positional(cmdReleases, "DEST", project, "Folder published to, or [USER@]HOST:PATH");
    cmdReleases
        ->add_option("--ssh-command", publish.SshCommand,
                     "Remote shell for an SSH destination (default: ssh)")
        ->option_text("CMD");
    cmdReleases->add_flag("--json", json, "Output as JSON");
    addDestWait(cmdReleases);
    addCodePage(cmdReleases);

    auto* cmdRollback = app.add_subcommand(
        "rollback", "Make the previous release (or --to ID) live in DEST in one step");
    positional(cmdRollback, "DEST", project, "Folder published to, or [USER@]HOST:PATH");
    cmdRollback
        ->add_option("--ssh-command", publish.SshCommand,
                     "Remote shell for an SSH destination (default: ssh)")
        ->option_text("CMD");
    cmdRollback->add_option("--to", rollbackTo, "The release to make live")->option_text("ID");
    cmdRollback->add_flag("-q,--quiet", quiet, "No summary");
    cmdRollback->add_flag("--json", json, "Output as JSON");
    addDestWait(cmdRollback);
    addCodePage(cmdRollback);

    cmdVerify
        ->add_option("--timeout", timeoutText,
                     "URL: seconds a transfer may stall before it is tried again "
                     "(default: 30)")
        ->option_text("SECONDS");
    cmdVerify
        ->add_option("--retries", retriesText,
                     "URL: further tries of a failed transfer (default: 2)")
        ->option_text("N");

    TConsole console{out, err, errIsTerminal};
    // The command that runs: parse, check what the parser leaves to us, call it.
    auto dispatch = [&]() -> int {
        try {
            CheckArguments(app, argc, argv);
            app.parse(argc, argv);
        } catch (const CLI::ParseError& e) {
            if (e.get_exit_code() == 0)
                return app.exit(e, out, err);
            throw TUsageError(OneLine(e.what()));
        }
        try {
            TCodePage check(codePage);
        } catch (const std::exception& e) {
            throw TUsageError(e.what());
        }
        build.CodePage = verify.CodePage = codePage;
        console.Verbose = verbose;
        for (const auto& file : excludeFiles)
            for (auto& glob : ReadExcludeFile(file)) {
                verify.Excludes.push_back(glob);
                build.Excludes.push_back(std::move(glob));
            }
        // A command that writes the index reads and writes its names in --codepage: names
        // written in another one would be misread (entries doubled, archives missed) and
        // written back changed.
        if ((cmdAdd->parsed() || cmdSync->parsed()) && !build.Force)
            RequireIndexCodePage(build.Project, codePage);
        if ((cmdDelete->parsed() || cmdMerge->parsed() || (cmdPrune->parsed() && !dryRun)) &&
            !force)
            RequireIndexCodePage(project, codePage);
        if (cmdNew->parsed() || cmdAdd->parsed() || cmdSync->parsed() || cmdPlan->parsed()) {
            build.Level = ParseLevel(levelText);
            build.Jobs = ParseJobs(jobsText);
            if (!shardText.empty())
                build.Shard =
                    ParseShard(shardText, [](const char* name) { return std::getenv(name); });
            build.Wait = wait;
            if (cmdPlan->parsed())
                return RunPlan(build, console);
            if (cmdSync->parsed())
                return RunSync(build, console);
            return cmdNew->parsed() ? RunNew(build, console) : RunAdd(build, console);
        }
        if (cmdDiff->parsed())
            return RunDiff(oldProject, project, json, wait, console, codePage);
        if (cmdPrune->parsed())
            return RunPrune(project, dryRun, json, wait, console, codePage);
        if (cmdList->parsed())
            return RunList(project, console, wait, json, codePage);
        if (cmdDelete->parsed())
            return RunDelete(project, names, console, wait, codePage, quiet);
        if (cmdMerge->parsed())
            return RunMerge(project, quiet, wait, console, codePage);
        if (cmdPublish->parsed()) {
            publish.Keep = keepText.empty() ? publish.Keep : ParseNumber(keepText);
            if (publish.Keep < 1)
                throw TUsageError("--keep must be at least 1, not " + keepText);
            try {
                publish.Grace = graceText.empty() ? DefaultGrace : ParseDuration(graceText);
            } catch (const std::invalid_argument& e) {
                throw TUsageError(std::string("--grace: ") + e.what());
            }
            // Uploads wait on the network, not on the processors.
            publish.Jobs = jobsText.empty() && IsS3Destination(publish.Dest) ? DefaultS3Jobs
                                                                             : ParseJobs(jobsText);
            publish.Wait = wait;
            publish.CodePage = codePage;
            return IsS3Destination(publish.Dest) ? RunPublishS3(publish, console)
                                                 : RunPublish(publish, console);
        }
        if (cmdReleases->parsed())
            return RunReleases(project, json, wait, codePage, publish.SshCommand, console);
        if (cmdRollback->parsed())
            return RunRollback(project, rollbackTo, json, quiet, wait, publish.SshCommand, console);
        if (IsUrl(verify.Project)) {
            TVerifyUrlOptions remote;
            remote.Url = verify.Project;
            remote.Jobs = ParseJobs(jobsText);
            if (!timeoutText.empty())
                remote.Timeout = ParseNumber(timeoutText);
            if (!retriesText.empty())
                remote.Retries = ParseNumber(retriesText);
            if (remote.Timeout < 1 || remote.Retries < 0)
                throw TUsageError("--timeout must be at least 1 and --retries at least 0");
            remote.Quiet = verify.Quiet;
            remote.Json = verify.Json;
            remote.CodePage = codePage;
            return RunVerifyUrl(remote, console);
        }
        verify.Jobs = ParseJobs(jobsText);
        verify.Wait = wait;
        return RunVerify(verify, console);
    };

    try {
        const int status = dispatch();
        if (status > 128 && StopSignal())
            ReportStop(console);
        return status;
    } catch (const ENoProject& e) {
        // A project folder without its index (often the arguments in the wrong order): the
        // message ends with the command's usage line.
        // Still one line: scripts read the first line of standard error.
        ErrorLine(err) << e.what();
        for (const CLI::App* command : app.get_subcommands())
            if (const std::string usage = UsageLine(*command); !usage.empty())
                err << "; usage: " << app.get_name() << ' ' << usage.substr(7);
        err << '\n';
        return ExitUsage;
    } catch (const TUsageError& e) {
        ErrorLine(err) << e.what() << '\n';
        return ExitUsage;
    } catch (const ENoFolder& e) {
        ErrorLine(err) << e.what() << '\n';
        return ExitUsage;
    } catch (const std::exception& e) {
        // The engine's own messages: list files that cannot be read or written, bad numbers.
        ErrorLine(err) << OneLine(e.what()) << '\n';
        return ExitUsage;
    }
}

} // namespace korvane::cli
