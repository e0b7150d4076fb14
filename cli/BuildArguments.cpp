// The command lines of the commands that build (new, add, sync) and of plan, which shows what
// add and sync would build: they share their options.
#include "cli/CommandTable.h"
#include "cli/CommonOptions.h"
#include "cli/ShardOption.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <memory>

namespace korvane::cli {

namespace {

// What the command line gives as text until the parse is over, then checks into Options.
struct TBuildArguments {
    // Options is filled directly by CLI11 for flags and plain values. The text fields below are
    // turned into Options fields only in the runner, after parsing.
    TBuildOptions Options;
    // Left empty when the option is absent. ParseJobs and ParseLevel then get the empty text.
    std::string JobsText;
    std::string LevelText;
    // Stays empty without --shard, and then Options.Shard is not set at all.
    std::string ShardText;
    // The files named here are read into Options.Excludes by ReadExcludeFiles when the command
    // runs.
    std::vector<std::string> ExcludeFiles;
};

using TBuildRun = int (*)(const TBuildOptions&, TConsole&);

// For example, "1-9" if the levels run 1 to 9. It is shown as the value text of --level in help.
std::string LevelRange() {
    return std::to_string(LowestLevel) + "-" + std::to_string(HighestLevel);
}

// Positionals are taken in the order they are added. new reads INPUT PROJECT, while add, sync and
// plan read PROJECT INPUT.
void AddInputAndProject(CLI::App& command, TBuildArguments& args, bool inputFirst,
                        const char* projectText, const char* inputText) {
    if (inputFirst)
        AddPositional(command, "INPUT", args.Options.Input, inputText);
    AddPositional(command, "PROJECT", args.Options.Project, projectText);
    if (!inputFirst)
        AddPositional(command, "INPUT", args.Options.Input, inputText);
}

// Shared by new, add and sync. plan declares its own smaller set with different help texts.
void AddBuildOptions(CLI::App& command, TBuildArguments& args) {
    TBuildOptions& options = args.Options;
    AddJobs(command, args.JobsText, "Files compressed at once (default: processors)");
    command
        .add_option("-l,--level", args.LevelText,
                    "Compression preset " + std::to_string(LowestLevel) + " to " +
                        std::to_string(HighestLevel) +
                        " (default: " + std::to_string(DefaultLevel) + ")")
        ->option_text(LevelRange());
    AddExcludes(command, options.Excludes, args.ExcludeFiles);
    AddQuiet(command, options.Quiet, "No progress line and no summary");
    AddJson(command, options.Json, "Summary and failed files as JSON on stdout");
    AddCodePage(command, options.CodePage);
    AddWait(command, options.Wait);
    AddVerbose(command, options.Verbose);
}

// Not for sync: a mirror needs the whole input at once.
void AddShard(CLI::App& command, TBuildArguments& args) {
    // Only the text is kept here; ParseShard reads it when the command runs.
    command
        .add_option("--shard", args.ShardText,
                    "Build only shard K of N (or the job engine's: auto) and leave its part for "
                    "merge")
        ->option_text("K/N|auto");
}

// checkIndex: the command writes the index back, so its names must be in --codepage.
TRunner Checked(std::shared_ptr<TBuildArguments> args, bool checkIndex, TBuildRun run) {
    // The runner holds the shared arguments, so they outlive the Declare call. CLI11 writes into
    // them during the parse, and the runner reads them afterwards. The code page is checked first,
    // then exclude files are read, the index is checked, and level, jobs and shard are parsed
    // before run.
    return [args, checkIndex, run](TConsole& console) {
        TBuildOptions& options = args->Options;
        CheckCodePage(options.CodePage);
        console.Verbose = options.Verbose;
        ReadExcludeFiles(args->ExcludeFiles, options.Excludes);
        // Names written in another code page would be misread (entries doubled, archives
        // missed) and written back changed.
        if (checkIndex && !options.Force && !options.DryRun)
            RequireIndexCodePage(options.Project, options.CodePage);
        options.Level = ParseLevel(args->LevelText);
        options.Jobs = ParseJobs(args->JobsText);
        if (!args->ShardText.empty())
            options.Shard =
                ParseShard(args->ShardText, [](const char* name) { return std::getenv(name); });
        return run(options, console);
    };
}

} // namespace

// new takes INPUT first and, with --shard, can build one part for merge.
TRunner DeclareNew(CLI::App& command) {
    auto args = std::make_shared<TBuildArguments>();
    AddInputAndProject(command, *args, true, "Project folder (created if missing)",
                       "Folder with the original files");
    AddBuildOptions(command, *args);
    AddShard(command, *args);
    command.add_flag("-f,--force", args->Options.Force,
                     "Replace a project already in PROJECT, deleting its archives that the new one "
                     "does not list");
    // Passes false, so no existing index's code page is required before new writes its own.
    return Checked(args, false, RunNew);
}

TRunner DeclareAdd(CLI::App& command) {
    auto args = std::make_shared<TBuildArguments>();
    AddInputAndProject(command, *args, false, "Project folder with a patchlist.xml",
                       "Folder with the files to add");
    AddBuildOptions(command, *args);
    AddShard(command, *args);
    command.add_flag("-f,--force", args->Options.Force,
                     "Compress every file again; write even when the index's names look written "
                     "in another code page");
    // add writes the index back, so its names must already be in the chosen code page unless
    // --force is given.
    return Checked(args, true, RunAdd);
}

TRunner DeclareSync(CLI::App& command) {
    auto args = std::make_shared<TBuildArguments>();
    AddInputAndProject(command, *args, false, "Project folder with a patchlist.xml",
                       "Folder the project is to mirror");
    AddBuildOptions(command, *args);
    // sync has no --shard. It does get --dry-run, which also skips the index code-page check.
    command.add_flag("-f,--force", args->Options.Force,
                     "Compress every file again; write even when the index's names look "
                     "written in another code page");
    command.add_flag("-n,--dry-run", args->Options.DryRun,
                     "Only show what sync would do, as plan shows it; writes nothing");
    return Checked(args, true, RunSync);
}

// plan shares the positionals and excludes but has no --quiet, --verbose, --force or --shard. Here
// --jobs counts files read, not compressed.
TRunner DeclarePlan(CLI::App& command) {
    auto args = std::make_shared<TBuildArguments>();
    AddInputAndProject(command, *args, false, "Project folder with a patchlist.xml",
                       "Folder with the files to add");
    AddJobs(command, args->JobsText, "Files read at once (default: processors)");
    command
        .add_option("-l,--level", args->LevelText,
                    "Compression preset of the build (default: " + std::to_string(DefaultLevel) +
                        ")")
        ->option_text(LevelRange());
    AddExcludes(command, args->Options.Excludes, args->ExcludeFiles);
    AddJson(command, args->Options.Json);
    AddWait(command, args->Options.Wait);
    AddCodePage(command, args->Options.CodePage);
    // Passes false: plan writes no index, so the index's code page is not checked.
    return Checked(args, false, RunPlan);
}

} // namespace korvane::cli
