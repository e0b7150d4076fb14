#pragma once

#include <ostream>

namespace korvane::cli {

// Starts a message line on standard error with the program's name, as every command's
// failures and warnings begin.
inline std::ostream& ErrorLine(std::ostream& err) {
    return err << "korvane-cli: ";
}

} // namespace korvane::cli
