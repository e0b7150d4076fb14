/*
 * Builds the version text both programs print, and scans the command-line arguments for the
 * version and help options, stopping at the first "--" so that later arguments count as operands.
 */
#include "model/ProgramVersion.h"

#include "model/Version.h"

namespace korvane {

std::string_view ProgramVersion() {
    return KORVANE_VERSION;
}

std::string VersionLine(std::string_view program) {
    std::string line{program};
    line += ' ';
    line += ProgramVersion();
    return line;
}

namespace {

// Starts at 1 to skip the program's name; for {prog, "--", "-h"} the loop returns false before it
// reaches "-h".
bool AsksFor(int argc, const char* const* argv, std::string_view a, std::string_view b) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--")
            return false;
        if (arg == a || arg == b)
            return true;
    }
    return false;
}

} // namespace

bool AsksForVersion(int argc, const char* const* argv) {
    return AsksFor(argc, argv, "--version", "--version");
}

bool AsksForHelp(int argc, const char* const* argv) {
    return AsksFor(argc, argv, "-h", "--help");
}

} // namespace korvane
