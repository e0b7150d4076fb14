#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace korvane::cli {

// The known names closest to word (a typing slip: a letter wrong, missing, extra or two
// swapped), for "did you mean"; empty when none is close.
std::vector<std::string> CloseNames(const std::string& word, const std::vector<std::string>& known);

// Looks for an unknown command or an unknown option of the chosen command before the parser
// does, whose own messages name neither; raises TUsageError naming it with the closest known
// names and where to read more. Commands and options are the ones app knows, so a command
// added to app is known here too.
void CheckArguments(const CLI::App& app, int argc, const char* const* argv);

} // namespace korvane::cli
