#pragma once

#include <ostream>

namespace korvane::cli {

// The whole program: parses argv, runs one command, returns the exit status. Output goes to
// out, errors and progress to err (progress only when errIsTerminal).
int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
           bool errIsTerminal);

} // namespace korvane::cli
