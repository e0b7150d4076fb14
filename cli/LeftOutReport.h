#pragma once

#include "cli/Commands.h"

#include <string>
#include <vector>

namespace korvane::cli {

struct TLeftOutName {
    std::string Name; // relative to the input, '\\' between levels; a folder ends with '\\'
    std::string Reason;
};

// Names on standard error what a scan left out. Names of one folder with one reason make one
// line ("日本語\: 27 names cannot be written in the code page windows-1252"), so that a folder
// the client cannot take does not drown the rest; a name alone in its group, and every name
// with --verbose, gets its own "NAME: reason" line.
void ReportLeftOut(const std::vector<TLeftOutName>& names, const TConsole& console);

// How the report names a full path the scan of inputDir left out: relative to inputDir, or
// inputDir itself.
std::string LeftOutName(const std::string& inputDir, const std::string& path);

} // namespace korvane::cli
