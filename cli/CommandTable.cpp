/*
 * Lists every korvane-cli subcommand with its help summary and the function that declares its
 * options and returns its runner. RunCli adds each row as a subcommand in this order, which is the
 * order --help shows, and maps the parser it gets to the returned runner. A new command needs a
 * Declare function in the header and a row here.
 */
#include "cli/CommandTable.h"

namespace korvane::cli {

std::span<const TCommand> CommandTable() {
    // Static storage, so the span returned below stays valid for the whole run.
    static const TCommand commands[] = {
        {"new", "Build a project from every file below INPUT; --force replaces one already there",
         DeclareNew},
        {"add",
         "Add or replace entries from the files below INPUT; unchanged files keep their archives",
         DeclareAdd},
        {"list", "Print Filename, Size and Ratio % of every entry, separated by TABs", DeclareList},
        {"delete", "Remove entries with their archives and the folders this leaves empty",
         DeclareDelete},
        {"verify",
         "Check every archive against the list, in PROJECT or published at a URL; with --input, "
         "the originals too",
         DeclareVerify},
        {"sync",
         "Like add, then remove the entries whose files are gone from INPUT, so that PROJECT "
         "mirrors INPUT",
         DeclareSync},
        {"plan",
         "Show what add or sync would do: new, changed, unchanged, removed and left-out files; "
         "writes nothing",
         DeclarePlan},
        {"diff", "Compare two projects: new, changed and removed entries and what clients download",
         DeclareDiff},
        {"prune",
         "Remove files that no entry lists (orphan archives, stale staging files) and the folders "
         "this empties",
         DeclarePrune},
        {"merge", "Check the shards' parts in PROJECT and commit them as one patchlist.xml",
         DeclareMerge},
        {"publish",
         "Copy PROJECT's patch set to DEST, where clients download it, without breaking a client "
         "mid-update",
         DeclarePublish},
        {"releases",
         "Print ID, entries, bytes and \"live\" of every release in DEST, separated by TABs",
         DeclareReleases},
        {"rollback", "Make the release before the live one (or --to ID) live in DEST in one step",
         DeclareRollback},
    };
    // The array converts to a span of all its rows; the count follows the initializer.
    return commands;
}

} // namespace korvane::cli
