#pragma once

#include <algorithm>
#include <ostream>
#include <string>

namespace korvane::cli {

// Starts a message line on standard error with the program's name, as every command's
// failures and warnings begin.
inline std::ostream& ErrorLine(std::ostream& err) {
    return err << "korvane-cli: ";
}

// A message as one line: scripts read the first line of standard error.
inline std::string OneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

} // namespace korvane::cli
