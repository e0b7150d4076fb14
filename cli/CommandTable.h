#pragma once

#include "cli/Commands.h"

#include <functional>
#include <span>

namespace CLI {
class App;
}

namespace korvane::cli {

// Runs the command the parser chose, with the options the parser filled in.
using TRunner = std::function<int(TConsole&)>;

// One subcommand of korvane-cli. Declare adds its arguments and options to its parser, each
// into the command's own options struct, and returns what checks them and runs the command
// once the parse chose it.
struct TCommand {
    const char* Name;
    const char* Summary; // its line in --help
    TRunner (*Declare)(CLI::App& command);
};

// Every command, in the order --help lists them.
std::span<const TCommand> CommandTable();

// The commands' Declare, each beside its run function.
TRunner DeclareNew(CLI::App& command);
TRunner DeclareAdd(CLI::App& command);
TRunner DeclareList(CLI::App& command);
TRunner DeclareDelete(CLI::App& command);
TRunner DeclareVerify(CLI::App& command);
TRunner DeclareSync(CLI::App& command);
TRunner DeclarePlan(CLI::App& command);
TRunner DeclareDiff(CLI::App& command);
TRunner DeclarePrune(CLI::App& command);
TRunner DeclareMerge(CLI::App& command);
TRunner DeclarePublish(CLI::App& command);
TRunner DeclareReleases(CLI::App& command);
TRunner DeclareRollback(CLI::App& command);

} // namespace korvane::cli
