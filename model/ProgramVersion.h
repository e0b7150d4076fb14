#pragma once

#include <string>
#include <string_view>

namespace korvane {

// The version as both programs show it: "1.2.3".
std::string_view ProgramVersion();

// What --version prints: the program's name and the version, "korvane-cli 1.2.3".
std::string VersionLine(std::string_view program);

// True when the arguments ask for the version: "--version" anywhere before a "--" that ends
// the options. Checked before any window system is touched, so it works without a display.
bool AsksForVersion(int argc, const char* const* argv);

// The same for the help: "-h" or "--help" before a "--".
bool AsksForHelp(int argc, const char* const* argv);

} // namespace korvane
