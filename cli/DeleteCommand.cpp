/*
 * Declares the delete command and runs it: it removes named entries from a project's index and
 * deletes their archives in one commit. The runner first checks the code page and, unless --force
 * is given, that the index is written in it. Only then does RunDelete open an exclusive session.
 * Every name is checked before anything changes, and the summary is printed only after the commit
 * succeeds and no stop signal arrived.
 */
#include "cli/CommandTable.h"
#include "cli/Commands.h"
#include "cli/CommonOptions.h"
#include "cli/JsonOutput.h"

#include "cli/ErrorPrefix.h"
#include "cli/StopSignals.h"
#include "model/FileUtils.h"
#include "model/ListRows.h"
#include "model/PatchList.h"
#include "model/ProjectCommit.h"
#include "model/ReportFormat.h"
#include "model/hashtable.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>

namespace korvane::cli {

int RunDelete(const TDeleteOptions& options, TConsole& console) {
    // The lock is exclusive because the index is rewritten; Wait decides whether a busy project is
    // waited for or fails the run.
    TProjectSession session(ExistingFolder(options.Project), TLockMode::Exclusive, options.Wait,
                            TCodePage(options.CodePage));
    session.Open();
    // Removals below change the session's in-memory entries, which CommitChange then writes as the
    // new list.
    auto* map = &session.Entries();

    // A shell user writes '/' between folders; the index keeps '\\'.
    std::vector<std::string> keys;
    for (const std::string& name : options.Names)
        keys.push_back(IndexName(name));
    // Every name must be known before anything is touched.
    bool unknown = false;
    // Each unknown name gets its own line, so the user sees all of them at once; the command then
    // returns ExitUsage with nothing changed.
    for (const auto& key : keys)
        if (!map->Exists(key)) {
            ErrorLine(console.Err) << "no entry named \"" << key << "\"\n";
            unknown = true;
        }
    if (unknown)
        return ExitUsage;

    // The list without the entries and the deletion of their archives are one commit.
    TProjectCommit commit(session.Lock(), session.CodePage());
    std::vector<std::string> deleted; // as the entries spell them
    for (const auto& key : keys)
        if (const std::unique_ptr<TPatchItem> item{map->Remove(key)}) { // a name given twice
            commit.DeleteArchive(item->FileName);                       // is taken once
            // The original's FileName keeps the entry's own spelling, which can differ in letter
            // case from the name typed.
            deleted.push_back(item->Original().FileName);
        }
    // The commit polls this; any nonzero StopSignal asks it to stop.
    commit.Cancelled = [] { return StopSignal() != 0; };
    if (const int status = CommitStatus(CommitChange(commit, *map), console))
        return status;
    // A stop signal that came during a successful commit ends the run with its own status instead
    // of the summary.
    if (const int stopped = StoppedStatus())
        return stopped;
    if (options.Json) {
        // The stable sort puts names in list order; names that RowCaptionLess ranks equal keep the
        // order they were given in.
        std::stable_sort(deleted.begin(), deleted.end(), RowCaptionLess);
        TJson document = JsonDocument("delete");
        PutName(document, "project", session.Folder());
        document["deleted"] = deleted.size();
        document["names"] = NamesJson(deleted);
        PrintJson(console.Out, document);
    } else if (!options.Quiet) {
        const auto count = static_cast<int64_t>(deleted.size());
        // Prints, for example, "1 entry deleted" or "3 entries deleted".
        console.Out << FormatCount(count) << (count == 1 ? " entry" : " entries") << " deleted\n";
    }
    return ExitOk;
}

TRunner DeclareDelete(CLI::App& command) {
    auto options = std::make_shared<TDeleteOptions>();
    AddPositional(command, "PROJECT", options->Project, "Project folder");
    AddPositional(command, "NAME", options->Names,
                  "Relative name of an original file (letter case ignored; '/' or '\\' between "
                  "folders)");
    AddWait(command, options->Wait);
    AddCodePage(command, options->CodePage);
    AddQuiet(command, options->Quiet, "No summary");
    AddForceCodePage(command, options->Force);
    AddJson(command, options->Json, "Summary as JSON on stdout");
    // The options live in a shared_ptr captured by the runner, so the fields CLI11 writes into
    // stay alive until the runner runs after the parse.
    return [options](TConsole& console) {
        CheckCodePage(options->CodePage);
        // The index is written back in --codepage: names written in another would change.
        if (!options->Force)
            RequireIndexCodePage(options->Project, options->CodePage);
        return RunDelete(*options, console);
    };
}

} // namespace korvane::cli
