// The command lines of publish and of the commands that work on its DEST (releases,
// rollback).
#include "cli/CommandTable.h"
#include "cli/CommonOptions.h"
#include "publish/GracePeriod.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <stdexcept>

namespace korvane::cli {

namespace {

// Holds the parsed options together with the raw text of options that can only be settled after
// parsing. RunPublishArguments turns these texts into fields of Options.
struct TPublishArguments {
    TPublishCommand Options;
    std::string KeepText;
    std::string GraceText;
    std::string JobsText;
    std::string DestNames;
};

// Runs after CLI parsing. It converts the text options into fields of args.Options, then hands
// them to the S3 publish or to the folder/SSH publish, depending on DEST.
int RunPublishArguments(TPublishArguments& args, TConsole& console) {
    TPublishCommand& options = args.Options;
    CheckCodePage(options.CodePage);
    // An empty text leaves the default in options.DestNames. Any other text is one of the two
    // values that the option's IsMember check admits.
    if (!args.DestNames.empty())
        options.DestNames = args.DestNames == "code-page" ? TNameForm::CodePage : TNameForm::Utf8;
    // An empty text keeps the default. For example, --keep 0 parses to 0, is rejected just below,
    // and the given text is quoted in the message.
    options.Keep = args.KeepText.empty() ? options.Keep : ParseNumber(args.KeepText);
    if (options.Keep < 1)
        throw TUsageError("--keep must be at least 1, not " + args.KeepText);
    try {
        // ParseDuration's invalid_argument becomes a usage error prefixed with the option name.
        // GraceGiven records whether the user chose the period, separately from its value.
        options.Grace = args.GraceText.empty() ? DefaultGrace : ParseDuration(args.GraceText);
        options.GraceGiven = !args.GraceText.empty();
    } catch (const std::invalid_argument& e) {
        throw TUsageError(std::string("--grace: ") + e.what());
    }
    // Uploads wait on the network, not on the processors.
    const bool s3 = IsS3Destination(options.Dest);
    options.Jobs = args.JobsText.empty() && s3 ? DefaultS3Jobs : ParseJobs(args.JobsText);
    return s3 ? RunPublishS3(options, console) : RunPublish(options, console);
}

// Used by releases and rollback; publish declares its own DEST with longer help.
void AddDest(CLI::App& command, std::string& dest) {
    AddPositional(command, "DEST", dest, "Folder published to, or [USER@]HOST:PATH");
}

// Used by releases and rollback; publish declares --ssh-command itself with different help text.
void AddSshCommand(CLI::App& command, std::string& sshCommand) {
    command
        .add_option("--ssh-command", sshCommand,
                    "Remote shell for an SSH destination (default: ssh)")
        ->option_text("CMD");
}

} // namespace

TRunner DeclarePublish(CLI::App& command) {
    // The arguments live in a shared_ptr that the returned runner captures. This keeps the fields
    // that CLI11 writes into by reference alive after this function returns.
    auto args = std::make_shared<TPublishArguments>();
    TPublishCommand& options = args->Options;
    AddPositional(command, "PROJECT", options.Project, "Project folder with a patchlist.xml");
    AddPositional(command, "DEST", options.Dest,
                  "Folder clients read (a web root, a mounted share), [USER@]HOST:PATH over SSH, "
                  "or s3://BUCKET/PREFIX (keys from AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY, "
                  "AWS_SESSION_TOKEN)");
    command.add_flag("--in-place", options.InPlace,
                     "Keep the patch set flat in DEST (archives, then patchlist.xml) instead of "
                     "releases/<ID> and the link current");
    // Taken as text so that RunPublishArguments can tell an omitted --keep from a given one.
    command.add_option("--keep", args->KeepText, "Releases kept in DEST (default: 5)")
        ->option_text("N");
    command
        .add_option("--grace", args->GraceText,
                    "In place: how long archives no index lists stay (default: 24h; 0 removes "
                    "them now)")
        ->option_text("DURATION");
    command.add_flag("-f,--force", options.Force,
                     "Publish over a live index Korvane did not publish last");
    command.add_flag("-n,--dry-run", options.DryRun,
                     "Only show what would be copied, linked, switched and removed");
    AddJobs(command, args->JobsText,
            "Archives verified (to s3://, also uploaded) at once (default: processors; 8 to "
            "s3://)");
    command
        .add_option("--ssh-command", options.SshCommand,
                    "Remote shell for an SSH destination, as rsync's -e (default: ssh)")
        ->option_text("CMD");
    command
        .add_option("--endpoint", options.Endpoint,
                    "s3://: address of an S3-compatible service (default: AWS, by region)")
        ->option_text("URL");
    command
        .add_option("--cache-control", options.CacheControl,
                    "s3://: Cache-Control of the archives (default: no-cache; patchlist.xml "
                    "always has no-cache)")
        ->option_text("VALUE");
    AddQuiet(command, options.Quiet, "No progress line and no summary");
    AddJson(command, options.Json, "Summary as JSON on stdout");
    AddDestWait(command, options.Wait);
    AddCodePage(command, options.CodePage);
    // IsMember limits the value to utf-8 or code-page, so the two-way mapping in
    // RunPublishArguments sees only those.
    command
        .add_option("--dest-names", args->DestNames,
                    "Archive names at DEST in utf-8 or in the --codepage (code-page), for clients "
                    "that request names in their code page; a folder or SSH only (default: what "
                    "DEST holds, utf-8 for a new DEST)")
        ->check(CLI::IsMember({"utf-8", "code-page"}))
        ->option_text("ENCODING");
    // By the time the runner is called, parsing has filled args; the conversions and checks happen
    // then.
    return [args](TConsole& console) { return RunPublishArguments(*args, console); };
}

TRunner DeclareReleases(CLI::App& command) {
    auto options = std::make_shared<TReleasesOptions>();
    AddDest(command, options->Dest);
    AddSshCommand(command, options->SshCommand);
    AddJson(command, options->Json);
    AddDestWait(command, options->Wait);
    AddCodePage(command, options->CodePage);
    // The code page is checked at run time, after parsing and before DEST is touched.
    return [options](TConsole& console) {
        CheckCodePage(options->CodePage);
        return RunReleases(*options, console);
    };
}

TRunner DeclareRollback(CLI::App& command) {
    auto options = std::make_shared<TRollbackOptions>();
    AddDest(command, options->Dest);
    AddSshCommand(command, options->SshCommand);
    command.add_option("--to", options->To, "The release to make live")->option_text("ID");
    AddQuiet(command, options->Quiet, "No summary");
    AddJson(command, options->Json);
    AddDestWait(command, options->Wait);
    AddCodePage(command, options->CodePage);
    return [options](TConsole& console) {
        CheckCodePage(options->CodePage);
        return RunRollback(*options, console);
    };
}

} // namespace korvane::cli
