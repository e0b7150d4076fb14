#include "cli/CliMain.h"

#include "cli/ArgumentCheck.h"
#include "cli/CommandTable.h"
#include "cli/Commands.h"
#include "cli/ErrorPrefix.h"
#include "cli/StopSignals.h"
#include "model/ProgramVersion.h"

#include <CLI/CLI.hpp>

#include <map>

namespace korvane::cli {

namespace {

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
    std::map<const CLI::App*, TRunner> runners;
    for (const TCommand& command : CommandTable()) {
        CLI::App* parser = app.add_subcommand(command.Name, command.Summary);
        runners.emplace(parser, command.Declare(*parser));
    }

    TConsole console{out, err, errIsTerminal};
    // The command that runs: parse, then the one command the parse chose.
    auto dispatch = [&]() -> int {
        try {
            CheckArguments(app, argc, argv);
            app.parse(argc, argv);
        } catch (const CLI::ParseError& e) {
            if (e.get_exit_code() == 0)
                return app.exit(e, out, err);
            throw TUsageError(OneLine(e.what()));
        }
        // require_subcommand(1): the parse chose exactly one, or raised.
        return runners.at(app.get_subcommands().at(0))(console);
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
