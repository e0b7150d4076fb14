/*
 * Reads an exclude file into globs, one per line. Blank lines, and lines whose first non-blank
 * character is '#', are skipped, and blanks are trimmed from both ends. Failing to open or read
 * the file raises TUsageError with the system's message.
 */
#include "cli/Commands.h"

#include "model/FileUtils.h"

#include <cerrno>
#include <fstream>

namespace korvane::cli {

std::vector<std::string> ReadExcludeFile(const std::string& path) {
    // A stream, not a regular file only: `--exclude-from <(generate)` hands over a pipe.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw TUsageError("Cannot open file \"" + path + "\". " + SysErrorMessage(errno));
    std::vector<std::string> globs;
    constexpr const char* Blank = " \t\r\f\v";
    for (std::string line; std::getline(in, line);) {
        // For example, "  *.tmp \r" gives "*.tmp" and "  # note" is skipped; a '#' after other
        // text stays part of the glob.
        const size_t first = line.find_first_not_of(Blank);
        if (first == std::string::npos || line[first] == '#')
            continue;
        line.erase(line.find_last_not_of(Blank) + 1);
        globs.push_back(line.substr(first));
    }
    // Only bad() counts as failure, because getline sets eof and fail at a normal end of input.
    if (in.bad())
        throw TUsageError("Cannot read file \"" + path + "\". " + SysErrorMessage(errno));
    return globs;
}

} // namespace korvane::cli
