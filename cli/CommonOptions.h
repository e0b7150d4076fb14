#pragma once

#include <string>
#include <utility>
#include <vector>

namespace CLI {
class App;
class Option;
} // namespace CLI

namespace korvane::cli {

// Options that several commands take, declared in one place so that each is spelt and
// explained alike on every command.

// A required positional argument; its name alone says what it is.
void AddPositional(CLI::App& command, const char* name, std::string& value, const char* text);
void AddPositional(CLI::App& command, const char* name, std::vector<std::string>& values,
                   const char* text);
void AddWait(CLI::App& command, bool& wait);
// publish, releases, rollback: they also wait for another publish to DEST.
void AddDestWait(CLI::App& command, bool& wait);
void AddCodePage(CLI::App& command, std::string& codePage);
void AddJson(CLI::App& command, bool& json, const char* text = "Output as JSON");
void AddQuiet(CLI::App& command, bool& quiet, const char* text);
void AddVerbose(CLI::App& command, bool& verbose);
// delete, merge, prune: write over an index whose names look written in another code page.
void AddForceCodePage(CLI::App& command, bool& force);
void AddJobs(CLI::App& command, std::string& text, const char* help);
// -x/--exclude GLOB and --exclude-from FILE.
std::pair<CLI::Option*, CLI::Option*>
AddExcludes(CLI::App& command, std::vector<std::string>& globs, std::vector<std::string>& files);

// After the parse, in the order the commands check them.
// --codepage names a code page the program knows; raises TUsageError otherwise.
void CheckCodePage(const std::string& codePage);
// The globs of every --exclude-from file, after those of --exclude.
void ReadExcludeFiles(const std::vector<std::string>& files, std::vector<std::string>& globs);
// A whole decimal number; raises TUsageError "'X' is not a valid integer value".
int ParseNumber(const std::string& text);
int ParseLevel(const std::string& text); // empty: the default level
int ParseJobs(const std::string& text);  // empty: one a processor

} // namespace korvane::cli
