/*
 * Helpers the commands share: the code-page check made before a writing command, and the mapping
 * of stop signals and commit outcomes to exit statuses and messages. CommitStatus sets
 * console.Changed on success, and ReportStop reads it to say whether the stop came before or after
 * the change.
 */
#include "cli/Commands.h"
#include "cli/ErrorPrefix.h"
#include "cli/StopSignals.h"

#include "model/CodePageLook.h"
#include "model/FileIo.h"
#include "model/FileUtils.h"
#include "model/PatchList.h"

#include <cerrno>
#include <csignal>

namespace korvane::cli {

void RequireIndexCodePage(const std::string& project, const std::string& codePage) {
    if (project.empty() || !DirectoryExists(project))
        return; // the command itself says what is wrong with the folder
    const std::string folder = IncludeTrailingPathDelimiter(ExpandFileName(project));
    const TCodePageLook look = LookOfIndex(folder, codePage);
    if (!look.Mismatch)
        return;
    // The hint names the code page the names look written in when LookOfIndex found one, and
    // otherwise points to the client's code page.
    const std::string way = look.LooksLike.empty()
                                ? "--codepage NAME reads them in the client's code page"
                                : "--codepage " + look.LooksLike + " reads them";
    throw TUsageError(CodePageMismatchText(look, folder, codePage) + "; " + way +
                      ", --force writes them in " + codePage);
}

int StoppedStatus() {
    const int signal = StopSignal();
    // For example, SIGTERM (15) gives 143 and SIGINT (2) gives 130.
    return signal ? 128 + signal : 0;
}

int CommitStatus(const TCommitOutcome& outcome, TConsole& console) {
    switch (outcome.State) {
    case TCommitState::Done:
        console.Changed = true;
        return ExitOk;
    case TCommitState::Cancelled:
        return StoppedStatus();
    case TCommitState::Failed:
        break;
    }
    // A failed commit is flattened to one line and returns ExitUsage.
    ErrorLine(console.Err) << OneLine(outcome.Message) << '\n';
    return ExitUsage;
}

void ReportStop(TConsole& console) {
    const int signal = StopSignal();
    // Any signal other than SIGTERM is named SIGINT.
    ErrorLine(console.Err) << "stopped by " << (signal == SIGTERM ? "SIGTERM" : "SIGINT")
                           << (console.Changed ? "; the change was committed first"
                                               : "; the project is unchanged")
                           << '\n';
}

} // namespace korvane::cli
