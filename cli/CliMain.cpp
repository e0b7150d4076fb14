#include "cli/CliMain.h"

#include "cli/Commands.h"
#include "cli/ShardOption.h"
#include "model/CodePage.h"
#include "model/ProgramVersion.h"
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
        return 2;
    const int level = ParseNumber(text);
    if (level < 1 || level > 5)
        throw TUsageError("--level must be between 1 and 5, not " + text);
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

std::string OneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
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
    bool quiet = false;
    std::vector<std::string> names;
    bool wait = false;
    auto addWait = [&](CLI::App* cmd) {
        cmd->add_flag("--wait", wait, "Wait while another run uses the project instead of failing");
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
    auto addBuildOptions = [&](CLI::App* cmd) {
        cmd->add_option("-j,--jobs", jobsText, "Files compressed at once (default: processors)")
            ->option_text("N");
        cmd->add_option("-l,--level", levelText, "Compression preset 1 to 5 (default: 2)")
            ->option_text("1-5");
        cmd->add_option("-x,--exclude", build.Excludes,
                        "Leave out files and folders whose name matches GLOB (letter case "
                        "ignored); repeatable")
            ->option_text("GLOB")
            ->allow_extra_args(false);
        cmd->add_flag("-q,--quiet", build.Quiet, "No progress line and no summary");
        addCodePage(cmd);
        cmd->add_option("--shard", shardText,
                        "Build only shard K of N (or the job engine's: auto) and leave its part "
                        "for merge")
            ->option_text("K/N|auto");
        addWait(cmd);
    };

    auto* cmdNew = app.add_subcommand(
        "new", "Build a project from every file below INPUT; --force replaces one already there");
    positional(cmdNew, "INPUT", build.Input, "Folder with the original files");
    positional(cmdNew, "PROJECT", build.Project, "Project folder (created if missing)");
    addBuildOptions(cmdNew);
    cmdNew->add_flag("-f,--force", build.Force,
                     "Replace a project already in PROJECT, deleting its archives that the new one "
                     "does not list");

    auto* cmdAdd = app.add_subcommand(
        "add", "Add or replace entries from the files below INPUT; unchanged files keep their "
               "archives");
    positional(cmdAdd, "PROJECT", build.Project, "Project folder with a patchlist.xml");
    positional(cmdAdd, "INPUT", build.Input, "Folder with the files to add");
    addBuildOptions(cmdAdd);
    cmdAdd->add_flag("-f,--force", build.Force, "Compress every file again");

    auto* cmdList = app.add_subcommand(
        "list", "Print Filename, Size and Ratio % of every entry, separated by TABs");
    positional(cmdList, "PROJECT", project, "Project folder");
    addWait(cmdList);
    addCodePage(cmdList);

    auto* cmdDelete = app.add_subcommand(
        "delete", "Remove entries with their archives and the folders this leaves empty");
    positional(cmdDelete, "PROJECT", project, "Project folder");
    positional(cmdDelete, "NAME", names, "Relative name of an original file (letter case ignored)");
    addWait(cmdDelete);
    addCodePage(cmdDelete);

    auto* cmdVerify = app.add_subcommand(
        "verify", "Check every archive against the list; with --input, the originals too");
    positional(cmdVerify, "PROJECT", verify.Project, "Project folder");
    cmdVerify->add_option("-i,--input", verify.Input, "Folder with the original files to compare")
        ->option_text("INPUT");
    cmdVerify->add_option("-j,--jobs", jobsText, "Files checked at once (default: processors)")
        ->option_text("N");
    cmdVerify->add_flag("-q,--quiet", verify.Quiet, "No progress line");
    cmdVerify->add_flag("--strict", verify.Strict,
                        "Files in PROJECT that no entry lists count as problems (exit 1)");
    addWait(cmdVerify);
    addCodePage(cmdVerify);

    auto* cmdMerge = app.add_subcommand(
        "merge", "Check the shards' parts in PROJECT and commit them as one patchlist.xml");
    positional(cmdMerge, "PROJECT", project, "Project folder the shards built into");
    cmdMerge->add_flag("-q,--quiet", quiet, "No summary");
    addWait(cmdMerge);
    addCodePage(cmdMerge);

    TConsole console{out, err, errIsTerminal};
    try {
        try {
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
        if (cmdNew->parsed() || cmdAdd->parsed()) {
            build.Level = ParseLevel(levelText);
            build.Jobs = ParseJobs(jobsText);
            if (!shardText.empty())
                build.Shard =
                    ParseShard(shardText, [](const char* name) { return std::getenv(name); });
            build.Wait = wait;
            return cmdNew->parsed() ? RunNew(build, console) : RunAdd(build, console);
        }
        if (cmdList->parsed())
            return RunList(project, console, wait, codePage);
        if (cmdDelete->parsed())
            return RunDelete(project, names, console, wait, codePage);
        if (cmdMerge->parsed())
            return RunMerge(project, quiet, wait, console, codePage);
        verify.Jobs = ParseJobs(jobsText);
        verify.Wait = wait;
        return RunVerify(verify, console);
    } catch (const TUsageError& e) {
        err << "korvane-cli: " << e.what() << '\n';
        return ExitUsage;
    } catch (const std::exception& e) {
        // The engine's own messages: list files that cannot be read or written, bad numbers.
        err << "korvane-cli: " << OneLine(e.what()) << '\n';
        return ExitUsage;
    }
}

} // namespace korvane::cli
