/*
 * Declares and runs the verify command, which checks a project folder or hands a URL to
 * RunVerifyUrl. DeclareVerify binds the options into a shared TVerifyArguments and returns a
 * runner. After parsing, RunVerifyArguments turns the text fields into numbers and picks the
 * remote or the local path. RunVerify takes a shared lock on the project and refuses an index that
 * is not a patch list. It then runs VerifyProject with progress hooks, prints the report as lines
 * or JSON, and maps it to an exit status.
 */
#include "cli/CommandTable.h"
#include "cli/Commands.h"
#include "cli/CommonOptions.h"
#include "cli/ErrorPrefix.h"
#include "cli/JsonOutput.h"
#include "cli/LeftOutReport.h"
#include "cli/ProgressLine.h"
#include "cli/StopSignals.h"
#include "cli/VerifyProgress.h"
#include "model/FileIo.h"
#include "model/PatchList.h"
#include "model/ProjectCommit.h"
#include "model/ReportFormat.h"
#include "workers/InputScan.h"
#include "workers/VerifyProject.h"

#include <CLI/CLI.hpp>

#include <memory>

namespace korvane::cli {

namespace {

// Problems are flattened to one object per name and problem, so an entry with two problems appears
// twice; input is null when no input folder was given.
TJson ReportJson(const TVerifyReport& report, const std::string& projectDir,
                 const std::string& inputDir, bool ok) {
    TJson document = JsonDocument("verify");
    PutName(document, "project", projectDir);
    if (inputDir.empty())
        document["input"] = nullptr;
    else
        PutName(document, "input", inputDir);
    document["checked"] = report.Checked;
    document["ok"] = ok;
    TJson list = TJson::array();
    for (const auto& entry : report.Entries)
        for (const auto& p : entry.Problems) {
            TJson item = TJson::object();
            PutName(item, "name", entry.Name);
            item["problem"] = p;
            list.push_back(std::move(item));
        }
    document["problems"] = std::move(list);
    document["not_in_list"] = NamesJson(report.NotInList);
    TJson leftOut = TJson::array();
    for (const auto& skip : report.LeftOut) {
        TJson item = TJson::object();
        PutName(item, "name", RelativeInputName(inputDir, skip.Path));
        item["reason"] = skip.Reason;
        leftOut.push_back(std::move(item));
    }
    document["left_out"] = std::move(leftOut);
    document["unlisted"] = NamesJson(report.Unlisted);
    return document;
}

} // namespace

int RunVerify(const TVerifyOptions& options, TConsole& console) {
    const std::string projectDir = ExistingFolder(options.Project);
    // Without --input the input folder stays empty, which ReportJson writes as null.
    const std::string inputDir = options.Input.empty() ? "" : ExistingFolder(options.Input);
    // A Shared lock, unlike the Exclusive one sync takes; options.Wait is handed to the session.
    TProjectSession session(projectDir, TLockMode::Shared, options.Wait,
                            TCodePage(options.CodePage));
    session.Open();
    // Read as an empty list, a web page in the index's place would pass every check.
    const std::string indexPath = projectDir + PatchListName;
    // A non-empty root from ForeignRoot means the index file is some other document. The command
    // then reports that one problem with 0 checked and fails before any entry is read.
    if (const std::string root = ForeignRoot(ReadRegularFile(indexPath, TLinks::Refuse));
        !root.empty()) {
        const std::string problem = NotAPatchList(indexPath, root);
        if (options.Json) {
            TJson document = JsonDocument("verify");
            PutName(document, "project", projectDir);
            document["checked"] = 0;
            document["ok"] = false;
            TJson item = TJson::object();
            item["name"] = PatchListName;
            PutName(item, "problem", problem);
            document["problems"] = TJson::array({std::move(item)});
            PrintJson(console.Out, document);
        } else {
            console.Out << problem << '\n';
        }
        return ExitFailed;
    }
    auto* map = &session.Entries();

    std::unique_ptr<TProgressLine> progress;
    const TVerifyHooks hooks = VerifyProgressHooks(progress, console, options.Quiet);
    // The hooks write into progress, so progress must stay alive for the whole VerifyProject call.
    const TVerifyReport report = VerifyProject(
        projectDir, *map, {inputDir, options.Jobs, session.CodePage(), options.Excludes}, hooks);
    progress->Clear();

    // Strict also counts files no entry lists as failures, as the --strict help states.
    const bool ok = report.Passed(options.Strict);
    if (options.Json) {
        PrintJson(console.Out, ReportJson(report, projectDir, inputDir, ok));
    } else {
        for (const auto& entry : report.Entries)
            for (const auto& p : entry.Problems)
                console.Out << entry.Name << ": " << p << '\n';
        for (const auto& name : report.NotInList)
            console.Out << name << ": not in the list\n";
        std::vector<TLeftOutName> leftOut;
        for (const auto& skip : report.LeftOut)
            leftOut.push_back({LeftOutName(inputDir, skip.Path), skip.Reason});
        ReportLeftOut(leftOut, console);
        for (const auto& name : report.Unlisted)
            ErrorLine(console.Err) << "warning: " << name << ": no entry lists this file\n";
    }
    // The stop is checked only after the report is printed, so an interrupted run still shows what
    // it found; the signal's status then wins over a failed check.
    if (const int stopped = StoppedStatus())
        return stopped;
    if (!ok)
        return ExitFailed;
    // The summary follows only a passing run: "1 entry verified", or "N entries verified" for any
    // other count.
    if (!options.Json && !options.Quiet)
        console.Out << FormatCount(static_cast<int64_t>(report.Checked))
                    << (report.Checked == 1 ? " entry verified\n" : " entries verified\n");
    return ExitOk;
}

namespace {

// What verify reads as text until the parse is over; a URL takes the transfer options too.
struct TVerifyArguments {
    TVerifyOptions Options;
    // Numbers are kept as text during the parse so that an empty string can mean "not given" and
    // the default stays.
    std::string JobsText;
    std::string TimeoutText;
    std::string RetriesText;
    std::string CaFile;
    std::string UrlNames = "utf-8";
    std::vector<std::string> ExcludeFiles;
};

int RunVerifyArguments(TVerifyArguments& args, TConsole& console) {
    TVerifyOptions& options = args.Options;
    CheckCodePage(options.CodePage);
    console.Verbose = options.Verbose;
    ReadExcludeFiles(args.ExcludeFiles, options.Excludes);
    // A URL as PROJECT takes the remote path; --input, --strict and --wait are not passed to it.
    if (IsUrl(options.Project)) {
        TVerifyUrlOptions remote;
        remote.Url = options.Project;
        remote.Jobs = ParseJobs(args.JobsText);
        if (!args.TimeoutText.empty())
            remote.Timeout = ParseNumber(args.TimeoutText);
        if (!args.RetriesText.empty())
            remote.Retries = ParseNumber(args.RetriesText);
        // Checked after parsing, so defaults kept from TVerifyUrlOptions are tested the same way
        // as given values.
        if (remote.Timeout < 1 || remote.Retries < 0)
            throw TUsageError("--timeout must be at least 1 and --retries at least 0");
        remote.Quiet = options.Quiet;
        remote.Json = options.Json;
        remote.CodePage = options.CodePage;
        remote.CaFile = args.CaFile;
        // IsMember limits --url-names to the two values, so anything but "code-page" here is
        // "utf-8".
        remote.UrlNames = args.UrlNames == "code-page" ? TNameForm::CodePage : TNameForm::Utf8;
        return RunVerifyUrl(remote, console);
    }
    options.Jobs = ParseJobs(args.JobsText);
    return RunVerify(options, console);
}

} // namespace

TRunner DeclareVerify(CLI::App& command) {
    // Shared because CLI11 writes into these fields when it parses, after DeclareVerify has
    // returned; the runner's capture keeps them alive.
    auto args = std::make_shared<TVerifyArguments>();
    TVerifyOptions& options = args->Options;
    AddPositional(command, "PROJECT", options.Project,
                  "Project folder, or the base URL (http:// or https://) of a published patch set");
    auto* input =
        command
            .add_option("-i,--input", options.Input, "Folder with the original files to compare")
            ->option_text("INPUT");
    AddJobs(command, args->JobsText, "Files checked at once (default: processors)");
    AddQuiet(command, options.Quiet, "No progress line and no summary");
    command.add_flag("--strict", options.Strict,
                     "Files in PROJECT that no entry lists count as problems (exit 1)");
    AddWait(command, options.Wait);
    AddCodePage(command, options.CodePage);
    const auto [glob, from] = AddExcludes(command, options.Excludes, args->ExcludeFiles);
    // CLI11 refuses both exclude options unless --input is given as well.
    glob->needs(input);
    from->needs(input);
    AddVerbose(command, options.Verbose);
    AddJson(command, options.Json);
    command
        .add_option("--timeout", args->TimeoutText,
                    "URL: seconds a transfer may stall before it is tried again (default: 30)")
        ->option_text("SECONDS");
    command
        .add_option("--retries", args->RetriesText,
                    "URL: further tries of a failed transfer (default: 2)")
        ->option_text("N");
    command
        .add_option("--ca-file", args->CaFile,
                    "URL: certificates of the CAs to trust (default: $CURL_CA_BUNDLE, "
                    "$SSL_CERT_FILE or the system's)")
        ->option_text("FILE");
    command
        .add_option("--url-names", args->UrlNames,
                    "URL: names in requests percent-encoded from utf-8 (default) or from the "
                    "--codepage (code-page), as a client of that code page asks")
        ->check(CLI::IsMember({"utf-8", "code-page"}))
        ->option_text("ENCODING");
    return [args](TConsole& console) { return RunVerifyArguments(*args, console); };
}

} // namespace korvane::cli
